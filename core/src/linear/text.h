#pragma once
// The Linear spelling of the shared trim, for callers that still use it; new
// code includes util/text.h. Pure; any thread.
#include "util/text.h"

namespace kelm::linear::text {

using util::trim;

}  // namespace kelm::linear::text
