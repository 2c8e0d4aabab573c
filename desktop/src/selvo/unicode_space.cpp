#include "selvo/unicode_space.h"

#include <cstdint>

namespace kelm::selvo {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length in bytes of the white-space character at `pos`, or 0 when the text
// there is not white space. Every white-space character is at most 3 bytes.
size_t space_at(std::string_view text, size_t pos) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t b0 = byte(pos);
  if (b0 < 0x80) return is_white_space(b0) ? 1 : 0;
  const auto cont = [&](size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  if ((b0 & 0xE0) == 0xC0 && cont(pos + 1)) {
    char32_t c = ((b0 & 0x1Fu) << 6) | (byte(pos + 1) & 0x3Fu);
    return is_white_space(c) ? 2 : 0;
  }
  if ((b0 & 0xF0) == 0xE0 && cont(pos + 1) && cont(pos + 2)) {
    char32_t c = ((b0 & 0x0Fu) << 12) | ((byte(pos + 1) & 0x3Fu) << 6) | (byte(pos + 2) & 0x3Fu);
    return is_white_space(c) ? 3 : 0;
  }
  return 0;
}

// Length of the white-space character that ends at `end` (exclusive), or 0.
size_t space_before(std::string_view text, size_t end) {
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    if (space_at(text, end - len) == len) return len;
  }
  return 0;
}

}  // namespace

std::string_view trim_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t len = space_at(text, begin);
    if (len == 0) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t len = space_before(text, end);
    if (len == 0) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_space(std::string_view text) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  size_t word_start = 0;
  while (pos < text.size()) {
    size_t len = space_at(text, pos);
    if (len == 0) {
      ++pos;
      continue;
    }
    if (pos > word_start) words.push_back(text.substr(word_start, pos - word_start));
    pos += len;
    word_start = pos;
  }
  if (pos > word_start) words.push_back(text.substr(word_start, pos - word_start));
  return words;
}

}  // namespace kelm::selvo
