#include "lib/env_lookup.h"

#include <cstdlib>

#include "util/utf8.h"

namespace kelm::desktop {

std::optional<std::string> process_env_value(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || !util::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

const EnvLookup& process_env() {
  static const EnvLookup lookup = &process_env_value;
  return lookup;
}

}  // namespace kelm::desktop
