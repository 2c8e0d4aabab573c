/*
 * Answers from the process environment as it stands at each call; process_env shares one lookup
 * object.
 */
#include "lib/env_lookup.h"

#include "util/env.h"

namespace kelm::desktop {

std::optional<std::string> process_env_value(std::string_view name) {
  return util::utf8_env_value(name);
}

const EnvLookup& process_env() {
  static const EnvLookup lookup = &process_env_value;
  return lookup;
}

}  // namespace kelm::desktop
