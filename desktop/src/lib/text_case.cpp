/*
 * Lowercases UTF-8 text one character at a time: decode reads a character, its lower case is
 * looked up, and encode writes it back. ASCII letters are mapped by arithmetic, the rest through
 * towlower_l with one locale object shared by all calls. Bytes that do not decode are copied
 * unchanged, so malformed input never fails.
 */
#include "lib/text_case.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

namespace kelm::desktop {
namespace {

// The C library's Unicode tables, without touching the process's locale.
locale_t utf8_locale() {
  // Initialised once even when threads race here, and kept until the process ends.
  static const locale_t locale = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    // The other spelling is tried only when the first fails; if both do, the null locale stays and
    // unicode_lower maps ASCII only.
    if (l == static_cast<locale_t>(0))
      l = ::newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
    return l;
  }();
  return locale;
}

// Decodes one well-formed UTF-8 character at `pos`; 0 bytes when malformed.
size_t decode(std::string_view text, size_t pos, char32_t& out) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t b0 = b(pos);
  const auto cont = [&](size_t i) { return i < text.size() && (b(i) & 0xC0) == 0x80; };
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  // C0 and C1 could only start overlong forms of ASCII, so they count as malformed.
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(pos + 1)) {
    out = ((b0 & 0x1Fu) << 6) | (b(pos + 1) & 0x3Fu);
    return 2;
  }
  if ((b0 & 0xF0) == 0xE0 && cont(pos + 1) && cont(pos + 2)) {
    out = ((b0 & 0x0Fu) << 12) | ((b(pos + 1) & 0x3Fu) << 6) | (b(pos + 2) & 0x3Fu);
    // Refuses overlong forms (E0 80 80 would read as 0) and surrogates.
    if (out < 0x800 || (out >= 0xD800 && out <= 0xDFFF)) return 0;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4 && cont(pos + 1) && cont(pos + 2) && cont(pos + 3)) {
    out = ((b0 & 0x07u) << 18) | ((b(pos + 1) & 0x3Fu) << 12) | ((b(pos + 2) & 0x3Fu) << 6) |
          (b(pos + 3) & 0x3Fu);
    // The lead byte F4 still reaches too far: F4 90 80 80 would give 0x110000.
    if (out < 0x10000 || out > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

void encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  const locale_t locale = utf8_locale();
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    const size_t len = decode(text, pos, c);
    if (len == 0) {
      // Skips one byte only, so a good character right after a bad byte is still found.
      out.push_back(text[pos++]);
      continue;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
    } else if (locale != static_cast<locale_t>(0)) {
      encode(static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), locale)), out);
    } else {
      out.append(text.substr(pos, len));
    }
    pos += len;
  }
  return out;
}

}  // namespace kelm::desktop
