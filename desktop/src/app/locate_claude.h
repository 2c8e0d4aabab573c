#pragma once
// Finds the agent program on PATH at start-up.
#include <optional>
#include <string>
#include <string_view>

namespace kelm::desktop {

// The first PATH entry joined with "claude" that is a regular file (after
// following links) with any execute bit; else the bare name "claude". An
// empty entry names the working folder; the transport makes a relative hit
// absolute before it starts anything.
std::string locate_claude(const std::optional<std::string>& path_value);

}  // namespace kelm::desktop
