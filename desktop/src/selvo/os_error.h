#pragma once
// The operating system's description of an errno value, for error texts.
// Any thread.
#include <string>

namespace kelm::selvo {

std::string os_error(int errnum);

}  // namespace kelm::selvo
