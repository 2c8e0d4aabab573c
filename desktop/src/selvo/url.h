#pragma once
// Parsing absolute URLs with libcurl's URL parser, for the authorize address
// and the callback's request target. Any thread.
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace kelm::selvo {

struct ParsedUrl {
  std::string href;                  // the whole address, normalised
  std::string path;                  // dot segments resolved; "/" at least
  std::optional<std::string> query;  // without "?"; none when there is no "?"
};

// Fails with the parser's own description of what is wrong. Control
// characters, bytes outside ASCII and the characters that browsers escape
// are percent-encoded first, as a browser does, so they never fail the parse.
Result<ParsedUrl> parse_url(std::string_view text);

// `href` (as parse_url gives it) with `query`, already encoded, appended to
// its query, before any fragment.
std::string with_query(std::string_view href, std::string_view query);

}  // namespace kelm::selvo
