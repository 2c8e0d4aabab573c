/*
 * Trims, joins and changes the case of text that may hold invalid UTF-8. Trimming from the front
 * and the Unicode case functions step by the length decode_utf8 reports, while the ASCII functions
 * work byte by byte and never change the length.
 */
#include "util/text.h"

#include <locale.h>
#include <wctype.h>

#include "util/utf8.h"

namespace kelm::util {
namespace {

// Length of the valid character that ends at end (exclusive), or 0.
std::size_t last_char_length(std::string_view s, std::size_t end) {
  // Steps back over continuation bytes, at most four bytes in all, to a possible lead byte. For x
  // followed by E2 82 AC and end 4, start goes 3, 2, 1 and the result is 3.
  std::size_t start = end;
  while (start > 0 && end - start < 4) {
    --start;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
  }
  const Utf8Char c = decode_utf8(s, start);
  // The character must reach exactly to end: in 61 80 the byte 61 decodes alone, 0 + 1 is not 2,
  // and the result is 0.
  return c.valid && start + c.length == end ? c.length : 0;
}

// Created on first use and kept for the life of the process. A zero locale, when neither spelling
// is known, makes map_case change ASCII only.
locale_t utf8_locale() {
  static const locale_t locale = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0))
      l = ::newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
    return l;
  }();
  return locale;
}

char lower_ascii_char(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char upper_ascii_char(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

template <char (*Ascii)(char), wint_t (*Wide)(wint_t, locale_t)>
std::string map_case(std::string_view text) {
  const locale_t locale = utf8_locale();
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8(text, i);
    if (c.valid && c.code < 0x80) {
      out += Ascii(text[i]);
    } else if (c.valid && locale != static_cast<locale_t>(0)) {
      // One code point maps to one code point: é (C3 A9) becomes É (C3 89) in upper case.
      append_utf8(out, static_cast<char32_t>(Wide(static_cast<wint_t>(c.code), locale)));
    } else {
      out.append(text.substr(i, c.length));
    }
    i += c.length;
  }
  return out;
}

}  // namespace

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Char c = decode_utf8(text, begin);
    if (!c.valid || !is_unicode_space(c.code)) break;
    begin += c.length;
  }
  std::size_t end = text.size();
  // Stopping at begin gives an empty result for text that is all white space.
  while (end > begin) {
    const std::size_t len = last_char_length(text, end);
    if (len == 0) break;
    if (!is_unicode_space(decode_utf8(text, end - len).code)) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_ascii_char(c);
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper_ascii_char(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii_char(a[i]) != lower_ascii_char(b[i])) return false;
  }
  return true;
}

std::string unicode_upper(std::string_view text) {
  return map_case<upper_ascii_char, towupper_l>(text);
}

std::string unicode_lower(std::string_view text) {
  return map_case<lower_ascii_char, towlower_l>(text);
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined += separator;
    joined += items[i];
  }
  return joined;
}

}  // namespace kelm::util
