#pragma once
#include <string_view>

namespace kelm {

// The core library's own version; the application's version is configuration.
std::string_view core_version();

}  // namespace kelm
