#pragma once
// Unicode lower case for matching what the operator types against names.
// Pure; any thread.
#include <string>
#include <string_view>

namespace kelm::desktop {

// Every character mapped to its lower case (simple case mapping); bytes that
// are not valid UTF-8 are kept as they are.
std::string unicode_lower(std::string_view text);

}  // namespace kelm::desktop
