/*
 * Checks, repairs, cuts, trims and changes the case of UTF-8 text. The functions that must know
 * whole characters step through the bytes with decode, which reports a character or an ill-formed
 * stretch along with the bytes it used. The ASCII helpers work byte by byte, which leaves
 * multi-byte characters alone because their bytes are all 0x80 or above. The only shared state is
 * a locale, loaded once for unicode_upper.
 */
#include "linear/text.h"

#include <locale>
#include <optional>

namespace kelm::linear::text {
namespace {

// The length is at least 1 even when valid is false, so a loop that adds it moves forward on any
// input. The code is meaningful only when valid is true.
struct Decoded {
  char32_t code = 0;
  std::size_t length = 1;  // bytes consumed; for an ill-formed sequence the maximal subpart
  bool valid = false;
};

bool in(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

// Decodes one character at pos, following the well-formed byte table of
// Unicode (chapter 3, table 3-7), so that surrogates and overlongs are refused.
Decoded decode(std::string_view s, std::size_t pos) {
  // Reads without a bounds check: pos must be less than s.size().
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need = 0;
  // These bounds apply to the second byte only; later bytes are checked against the full 0x80 to
  // 0xBF range.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t code = 0;
  if (in(b0, 0xC2, 0xDF)) {
    need = 1;
    code = b0 & 0x1F;
  } else if (in(b0, 0xE0, 0xEF)) {
    need = 2;
    code = b0 & 0x0F;
    // After E0 a second byte below A0 would be an overlong form, and after ED one above 9F would
    // be a surrogate. F0 and F4 below are narrowed likewise, against overlongs and against codes
    // past U+10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (in(b0, 0xF0, 0xF4)) {
    need = 3;
    code = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // A stray continuation byte, or a byte that can start no character (C0, C1, F5 to FF), is
    // refused alone, so decoding resumes at the next byte.
    return {0, 1, false};
  }
  std::size_t i = pos + 1;
  for (std::size_t k = 0; k < need; ++k, ++i) {
    // The text ends inside a character. The bytes accepted so far count as one ill-formed stretch:
    // a final E2 82 gives length 2.
    if (i >= s.size()) return {0, i - pos, false};
    const auto b = static_cast<unsigned char>(s[i]);
    const bool ok = k == 0 ? in(b, lo, hi) : in(b, 0x80, 0xBF);
    if (!ok) return {0, i - pos, false};
    // Each byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as 0x20AC.
    code = (code << 6) | (b & 0x3F);
  }
  return {code, need + 1, true};
}

// The reverse of decode for one character: U+00E9 becomes C3 A9. The caller must pass a valid
// code, as nothing is checked here.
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

// Length of the valid character that ends at end (exclusive), or 0.
std::size_t last_char_length(std::string_view s, std::size_t end) {
  // Steps back over continuation bytes to a possible lead byte, at most four bytes, the longest
  // UTF-8 character. The caller must pass an end above 0.
  std::size_t start = end;
  while (start > 0 && end - start < 4) {
    --start;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
  }
  const Decoded d = decode(s, start);
  // The character must stop exactly at end. In "a" followed by a stray 80, decoding finds "a" with
  // length 1, one byte short, so the result is 0.
  return d.valid && start + d.length == end ? d.length : 0;
}

// Null when the system has no C.UTF-8 locale. The attempt is made once and its outcome kept, so
// the pointer stays valid until the program shuts down.
const std::locale* utf8_locale() {
  static const std::optional<std::locale> locale = []() -> std::optional<std::locale> {
    try {
      return std::locale("C.UTF-8");
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }();
  return locale ? &*locale : nullptr;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode(bytes, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode(bytes, i);
    if (d.valid) {
      out.append(bytes.substr(i, d.length));
    } else {
      // One U+FFFD replaces a whole ill-formed stretch, not each byte: E2 82 41 becomes a single
      // U+FFFD and "A". The output can therefore outgrow the reserved size.
      out += "\xEF\xBF\xBD";
    }
    i += d.length;
  }
  return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is the first byte dropped. While it is a continuation byte the cut would split a
  // character, so it moves back: the two-byte U+00E9 cut to 1 byte gives an empty view.
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode(text, begin);
    // An ill-formed byte counts as content and ends the trimming, here and at the other end.
    if (!d.valid || !is_unicode_space(d.code)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  // Stopping at begin keeps the length below from wrapping around; a text of white space alone
  // leaves nothing for this loop.
  while (end > begin) {
    const std::size_t len = last_char_length(text, end);
    if (len == 0) break;
    if (!is_unicode_space(decode(text, end - len).code)) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string unicode_upper(std::string_view text) {
  const std::locale* locale = utf8_locale();
  if (locale == nullptr) return ascii_upper(text);
  const auto& ctype = std::use_facet<std::ctype<wchar_t>>(*locale);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode(text, i);
    if (!d.valid) {
      // Ill-formed bytes are copied as they are, unlike in utf8_lossy.
      out.append(text.substr(i, d.length));
    } else if (d.code < 0x80) {
      out += ascii_upper(text.substr(i, 1));
    } else {
      // Maps one character to one, so a letter whose upper case takes two, such as the German
      // sharp s, is not expanded.
      const wchar_t upper = ctype.toupper(static_cast<wchar_t>(d.code));
      append_utf8(out, static_cast<char32_t>(upper));
    }
    i += d.length;
  }
  return out;
}

}  // namespace kelm::linear::text
