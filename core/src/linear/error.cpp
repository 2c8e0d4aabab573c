/*
 * Turns an error's kind, and its detail where the kind carries one, into the text shown to the
 * operator.
 */
#include "linear/error.h"

namespace kelm::linear {

std::string LinearError::text() const {
  switch (kind_) {
    case Kind::NoApiKey:
      return "linear: no API key (set KELM_LINEAR_API_KEY)";
    case Kind::Unauthorized:
      return "linear: unauthorized";
    case Kind::RateLimited:
      return "linear: rate limited";
    case Kind::NotFound:
      return "linear: not found: " + detail_;
    case Kind::Api:
      return "linear: " + detail_;
    case Kind::Transport:
      return "linear: transport: " + detail_;
  }
  // With no default above, compilers can warn about a forgotten kind.
  return "linear: " + detail_;
}

}  // namespace kelm::linear
