#pragma once
// The application/x-www-form-urlencoded format as browsers use it for URL
// queries: the serializer for the authorize address and the parser for the
// callback's query. Pure functions; any thread.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelm::selvo {

using FormPair = std::pair<std::string, std::string>;

// "name=value" pairs joined by "&": space becomes "+", ASCII letters, digits
// and "*-._" stay, every other byte becomes "%XX" (upper-case hex).
std::string form_urlencode(const std::vector<FormPair>& pairs);

// Splits at "&" (empty pieces skipped) and at each piece's first "=" (none:
// empty value); "+" becomes space, then percent escapes are decoded (a "%" not
// followed by two hex digits stays), then the bytes are read as UTF-8 with
// U+FFFD for invalid sequences. Names are decoded the same way.
std::vector<FormPair> parse_form_urlencoded(std::string_view query);

}  // namespace kelm::selvo
