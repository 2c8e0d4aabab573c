#pragma once
// Text helpers for what the operator types and what services send: Unicode
// white-space trimming, case conversion over UTF-8, and joining lists.
// Pure functions; any thread.
#include <string>
#include <string_view>
#include <vector>

namespace kelm::util {

// True for the code points of Unicode's White_Space property.
bool is_unicode_space(char32_t c);

// Unicode white space removed from both ends. Invalid UTF-8 is left alone.
std::string_view trim(std::string_view text);

// ASCII letters converted; every other byte unchanged.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

// Equal byte length, A-Z matched to a-z, every other byte exactly.
bool ascii_iequals(std::string_view a, std::string_view b);

// Every character mapped by the Unicode simple case mapping (the C library's
// C.UTF-8 tables, the process's own locale untouched); bytes that are not valid
// UTF-8 are kept as they are. Without those tables only ASCII letters change.
std::string unicode_upper(std::string_view text);
std::string unicode_lower(std::string_view text);

// The items with `separator` between each two of them, empty items included.
std::string join(const std::vector<std::string>& items, std::string_view separator);

}  // namespace kelm::util
