/*
 * Writes name and value pairs as a form-encoded query and reads such a query back into pairs.
 * Encoding works byte by byte, while decoding gathers the bytes of a whole component before
 * treating them as UTF-8.
 */
#include "selvo/form_urlencoded.h"

#include "util/utf8.h"

namespace kelm::selvo {
namespace {

bool stays_unescaped(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

void append_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The unsigned type matters: a negative char shifted right would index outside kHex. "a b&é"
  // becomes "a+b%26%C3%A9".
  for (unsigned char c : text) {
    if (stays_unescaped(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One pass handles both "+" and escapes, so a decoded plus is not turned into a space: "a%2Bb+c"
// gives "a+b c". A cut-off "%4" at the end stays as it is.
std::string decode_component(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  // UTF-8 is checked only here because one character may span several escapes, as in "%C3%A9".
  return util::utf8_lossy(bytes);
}

}  // namespace

std::string form_urlencode(const std::vector<FormPair>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    append_encoded(out, name);
    out.push_back('=');
    append_encoded(out, value);
  }
  return out;
}

std::vector<FormPair> parse_form_urlencoded(std::string_view query) {
  std::vector<FormPair> pairs;
  size_t start = 0;
  // For "a=1&" the last turn starts at 4, the size, finds an empty piece and skips it; start then
  // becomes 5 and the loop ends.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view piece = query.substr(start, end - start);
    if (!piece.empty()) {
      size_t eq = piece.find('=');
      std::string_view name = piece.substr(0, eq);
      // Without "=", eq + 1 would wrap to 0 and return the name as its own value. "a=b=c" gives
      // the value "b=c".
      std::string_view value =
          eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      pairs.emplace_back(decode_component(name), decode_component(value));
    }
    start = end + 1;
  }
  return pairs;
}

}  // namespace kelm::selvo
