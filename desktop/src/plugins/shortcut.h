#pragma once
// Shortcut texts such as "cmd+u": modifiers and one key, joined with "+",
// case-insensitive. "cmd", "command", "super" and "meta" are the Super key on
// Linux. Pure; any thread.
#include <string>
#include <string_view>

#include "util/result.h"

namespace kelm::plugins {

struct Shortcut {
  bool super = false;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  std::string key;  // X11 key name: "u", "F5", "space", ...
};

// Fails on an unknown modifier, a missing or repeated key, or empty parts.
Result<Shortcut> parse_shortcut(std::string_view text);

}  // namespace kelm::plugins
