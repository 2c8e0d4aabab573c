/*
 * Decodes, encodes, checks and cuts UTF-8. Repair and validation skip ASCII bytes directly and
 * hand the rest to decode_utf8, moving on by the length it reports; the two cutting functions only
 * look for continuation bytes and so rely on valid input.
 */
#include "util/utf8.h"

#include <cstdint>

namespace kelm::util {
namespace {

bool in(std::uint8_t b, std::uint8_t lo, std::uint8_t hi) { return b >= lo && b <= hi; }

}  // namespace

Utf8Char decode_utf8(std::string_view s, std::size_t pos) {
  const auto b0 = static_cast<std::uint8_t>(s[pos]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  char32_t code = 0;
  if (in(b0, 0xC2, 0xDF)) {
    need = 1;
    code = b0 & 0x1F;
  } else if (in(b0, 0xE0, 0xEF)) {
    need = 2;
    code = b0 & 0x0F;
    // After E0, a second byte below A0 would be an overlong form of a code under U+0800; after ED,
    // one above 9F would be a surrogate.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (in(b0, 0xF0, 0xF4)) {
    need = 3;
    code = b0 & 0x07;
    // After F0, a second byte below 90 would encode a code that fits in three bytes; after F4, one
    // above 8F would pass U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0, 1, false};
  }
  std::size_t i = pos + 1;
  for (std::size_t k = 0; k < need; ++k, ++i) {
    if (i >= s.size()) return {0, i - pos, false};
    const auto b = static_cast<std::uint8_t>(s[i]);
    // i - pos counts the bytes accepted so far, never 0, so callers always advance. In E2 82 41
    // the 41 fails with length 2 and is then read as a character of its own.
    if (!(k == 0 ? in(b, lo, hi) : in(b, 0x80, 0xBF))) return {0, i - pos, false};
    // E2 82 AC builds 2, then 82, then 20AC in hexadecimal.
    code = (code << 6) | (b & 0x3F);
  }
  return {code, need + 1, true};
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  std::size_t clean_from = 0;  // start of the pending run of valid bytes
  while (pos < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Utf8Char c = decode_utf8(bytes, pos);
    if (c.valid) {
      pos += c.length;
      continue;
    }
    // In 61 FF 62 this copies 61, adds the replacement and moves clean_from to 2; the 62 is copied
    // after the loop.
    out.append(bytes.substr(clean_from, pos - clean_from));
    out.append(kReplacementChar);
    pos += c.length;
    clean_from = pos;
  }
  out.append(bytes.substr(clean_from));
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Utf8Char c = decode_utf8(bytes, pos);
    if (!c.valid) return false;
    pos += c.length;
  }
  return true;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is the first byte left out; if it is a continuation byte, the cut splits a
  // character. With 61 E2 82 AC and a limit of 3, end moves back to 1.
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string_view first_code_points(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
    ++end;
    // Continuation bytes (10xxxxxx) belong to the code point already counted.
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

}  // namespace kelm::util
