/*
 * Returns a view of a string literal, valid for the whole run.
 */
#include "util/version.h"

namespace kelm {

std::string_view core_version() { return "0.0.0"; }

}  // namespace kelm
