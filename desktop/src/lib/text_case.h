#pragma once
// The desktop spelling of the shared Unicode lower case, for callers that still
// use it; new code includes util/text.h. Pure; any thread.
#include "util/text.h"

namespace kelm::desktop {

using util::unicode_lower;

}  // namespace kelm::desktop
