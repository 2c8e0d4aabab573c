/*
 * Bounds the bracket nesting of raw text in one pass, without recursion, skipping brackets inside
 * strings; it does not check that the text is valid JSON.
 */
#include "util/json_depth.h"

namespace kelm::util {

bool json_depth_within(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      // The character after a backslash is passed over, so \" does not end the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        // With max_depth 2, "[{" passes and "[{[" fails at its third character.
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        // A stray closer must not wrap the unsigned count below zero.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace kelm::util
