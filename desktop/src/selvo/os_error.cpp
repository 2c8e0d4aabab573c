#include "selvo/os_error.h"

#include <fmt/format.h>

#include <cstring>

namespace kelm::selvo {

std::string os_error(int errnum) {
  char buffer[256];
  // The GNU strerror_r returns its text, which may or may not be `buffer`.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, errnum);
}

}  // namespace kelm::selvo
