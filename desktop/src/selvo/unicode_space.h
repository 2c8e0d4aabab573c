#pragma once
// Splitting at Unicode white space (the White_Space property), which is what
// the sign-in uses for the request line; trimming is util::trim. Works on
// UTF-8 text; bytes that are not valid UTF-8 never count as space.
// Pure functions; any thread.
#include <string_view>
#include <vector>

namespace kelm::selvo {

// Words between runs of white space; no empty words.
std::vector<std::string_view> split_space(std::string_view text);

}  // namespace kelm::selvo
