#pragma once
// Reading one variable of the process environment. Any thread, as long as no
// thread changes the environment meanwhile.
#include <optional>
#include <string>
#include <string_view>

namespace kelm::util {

// The value as it is; none when unset. An empty value counts as set.
std::optional<std::string> env_value(std::string_view name);

// As env_value, but a value that is not valid UTF-8 counts as unset.
std::optional<std::string> utf8_env_value(std::string_view name);

}  // namespace kelm::util
