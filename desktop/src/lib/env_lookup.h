#pragma once
// Reading settings from the environment through a replaceable lookup, so that
// code which reads variables afresh at every call can be tested without
// changing the process environment.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelm::desktop {

// The value of one variable, or none when it counts as unset. Must be safe to
// call from any thread.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment. A value that is not valid UTF-8 counts as unset;
// an empty value counts as set.
std::optional<std::string> process_env_value(std::string_view name);
const EnvLookup& process_env();

}  // namespace kelm::desktop
