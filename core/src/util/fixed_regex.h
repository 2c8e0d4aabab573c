#pragma once
// Compiling a pattern written into the program. One that does not compile is
// a fault of the program: it is logged and the process aborts. The returned
// RE2 is never freed (shared by every thread until the process ends); keep it
// in a function-local static. Any thread.
#include <re2/re2.h>

#include <string_view>

namespace kelm::util {

// `what` names the pattern in the abort message.
const re2::RE2& fixed_regex(std::string_view pattern, const char* what);

}  // namespace kelm::util
