/*
 * Turns a shortcut text into modifier flags and one key name, reading it part by part between the
 * plus signs. Modifiers may come in any order and may repeat, but exactly one part must be a key.
 */
#include "plugins/shortcut.h"

#include <algorithm>
#include <cctype>

namespace kelm::plugins {

Result<Shortcut> parse_shortcut(std::string_view text) {
  Shortcut shortcut;
  bool have_key = false;
  std::size_t start = 0;
  // With <= a trailing "+" still yields a last, empty part: "cmd+" reaches start 4 with size 4 and
  // is refused, as is an empty text.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('+', start), text.size());
    std::string part(text.substr(start, end - start));
    std::string lower = part;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.empty()) return fail("shortcut '" + std::string(text) + "': empty part");
    if (lower == "cmd" || lower == "command" || lower == "super" || lower == "meta") {
      shortcut.super = true;
    } else if (lower == "ctrl" || lower == "control") {
      shortcut.ctrl = true;
    } else if (lower == "alt" || lower == "option") {
      shortcut.alt = true;
    } else if (lower == "shift") {
      shortcut.shift = true;
    } else {
      if (have_key) return fail("shortcut '" + std::string(text) + "': more than one key");
      const bool named = lower.size() > 1;
      // Only letters and digits pass, so "page_up" is refused.
      const bool valid = std::all_of(lower.begin(), lower.end(),
                                     [](unsigned char c) { return std::isalnum(c) != 0; });
      if (!valid) return fail("shortcut '" + std::string(text) + "': unknown key " + part);
      // One letter is its lower-case key; longer names ("F5", "space") as written.
      shortcut.key = named ? part : lower;
      have_key = true;
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  if (!have_key) return fail("shortcut '" + std::string(text) + "': no key");
  return shortcut;
}

}  // namespace kelm::plugins
