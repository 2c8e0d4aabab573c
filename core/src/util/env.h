#pragma once
// Reading one variable of the process environment, directly or through a
// replaceable lookup, so that code which reads its settings afresh at every
// call can be tested without changing the process environment. Any thread,
// as long as no thread changes the environment meanwhile.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelm::util {

// The value as it is; none when unset. An empty value counts as set.
std::optional<std::string> env_value(std::string_view name);

// As env_value, but a value that is not valid UTF-8 counts as unset.
std::optional<std::string> utf8_env_value(std::string_view name);

// The value of one variable, or none when it counts as unset. Must be safe to
// call from any thread.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment through utf8_env_value: a value that is not valid
// UTF-8 counts as unset; an empty value counts as set.
const EnvLookup& process_env();

}  // namespace kelm::util
