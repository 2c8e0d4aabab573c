#pragma once
// A nesting limit for JSON that comes from outside (agent output above all).
// nlohmann's parser copes with any depth, but dumping and copying the value
// recurse once per level, so a few hundred thousand brackets in one agent
// line would overflow the stack wherever the value is written again. Pure;
// any thread.
#include <cstddef>
#include <string_view>

namespace kelm::util {

inline constexpr std::size_t kMaxJsonDepth = 512;

// True when no array or object in the text nests deeper than max_depth
// levels (brackets inside strings do not count). Linear in the text; does
// not check that the text is JSON.
bool json_depth_within(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

}  // namespace kelm::util
