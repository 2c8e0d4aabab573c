/*
 * Builds the display text of a transport error from its kind, adding the detail for every kind but
 * kNotFound.
 */
#include "transport/types.h"

namespace kelm::transport {

std::string TransportError::text() const {
  switch (kind) {
    case Kind::kNotFound:
      return "transport: claude binary not found in PATH";
    case Kind::kForbiddenArg:
      return "transport: forbidden arg " + detail + " (subscription/gate invariant)";
    case Kind::kNoSuchSession:
      return "transport: no such session " + detail;
    case Kind::kSpawn:
      return "transport: spawn failed: " + detail;
  }
  // Reached only if kind holds a value outside the four enumerators.
  return "transport: unknown error";
}

}  // namespace kelm::transport
