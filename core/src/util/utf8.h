#pragma once
// UTF-8 for bytes from outside (child output, files, HTTP bodies): checking,
// lossy repair (valid sequences pass unchanged, every maximal invalid subpart
// becomes one U+FFFD, the replacement practice of the Unicode standard),
// decoding one character and cutting on a character boundary.
// Pure functions; any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace kelm::util {

// "\xEF\xBF\xBD", U+FFFD REPLACEMENT CHARACTER in UTF-8.
inline constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// One character read by decode_utf8. For an ill-formed sequence `valid` is
// false and `length` is the length of its maximal invalid subpart.
struct Utf8Char {
  char32_t code = 0;
  std::size_t length = 1;
  bool valid = false;
};

// Decodes the character at `pos` by the well-formed byte table of Unicode
// (chapter 3, table 3-7), so that surrogates and overlongs are refused.
// REQUIRES: pos < bytes.size().
Utf8Char decode_utf8(std::string_view bytes, std::size_t pos);

// Appends the UTF-8 encoding of `code`. REQUIRES: code <= U+10FFFF.
void append_utf8(std::string& out, char32_t code);

std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// The longest prefix of at most max_bytes that ends on a character boundary.
// REQUIRES: text is valid UTF-8.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// The first `count` code points of valid UTF-8 text; all of it when it has
// no more than that.
std::string_view first_code_points(std::string_view text, std::size_t count);

}  // namespace kelm::util
