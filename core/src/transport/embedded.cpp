#include "transport/embedded.h"

namespace kelm::transport::embedded {

bool is_forwarded_env_var(std::string_view name) {
  return name != "ANTHROPIC_API_KEY" && name != "ANTHROPIC_AUTH_TOKEN";
}

}  // namespace kelm::transport::embedded
