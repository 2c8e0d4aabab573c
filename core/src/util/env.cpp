/*
 * Looks up environment variables as owned copies, with a variant that filters by UTF-8 validity
 * and serves as the shared default lookup.
 */
#include "util/env.h"

#include <cstdlib>

#include "util/utf8.h"

namespace kelm::util {

std::optional<std::string> env_value(std::string_view name) {
  // getenv needs a terminating null, which a string_view does not guarantee.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> utf8_env_value(std::string_view name) {
  std::optional<std::string> value = env_value(name);
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

const EnvLookup& process_env() {
  static const EnvLookup lookup = &utf8_env_value;
  return lookup;
}

}  // namespace kelm::util
