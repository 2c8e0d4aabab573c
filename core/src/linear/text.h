#pragma once
// Text helpers for what Linear sends and what the operator types: UTF-8
// checking and repair, Unicode white-space trimming and case conversion.
// Pure functions; any thread.
#include <string>
#include <string_view>

namespace kelm::linear::text {

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 with every ill-formed sequence replaced by U+FFFD, one
// replacement per maximal ill-formed subpart.
std::string utf8_lossy(std::string_view bytes);

// The longest prefix of at most max_bytes that ends on a character boundary.
// REQUIRES: text is valid UTF-8.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// True for the code points of Unicode's White_Space property.
bool is_unicode_space(char32_t c);

// Unicode white space removed from both ends. Invalid UTF-8 is left alone.
std::string_view trim(std::string_view text);

// ASCII letters converted; every other byte unchanged.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

// Equal byte length, A-Z matched to a-z, every other byte exactly.
bool ascii_iequals(std::string_view a, std::string_view b);

// Upper case by the Unicode simple case mapping of every character (the C.UTF-8
// tables); invalid UTF-8 bytes are kept as they are.
std::string unicode_upper(std::string_view text);

}  // namespace kelm::linear::text
