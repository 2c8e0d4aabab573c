/*
 * Keeps the end time of a launch hold together with its reset hint. Both are set by a mark,
 * cleared together once the end has passed, and reported only while the hold runs.
 */
#include "orchestrator/credit_hold.h"

namespace kelm::orchestrator {

namespace {
constexpr std::int64_t kHoldMs = 30 * 60 * 1000;
}

void CreditHold::mark_limited(std::int64_t now_ms, std::optional<std::string> hint) {
  // A repeated mark restarts the period instead of adding to it: marks at 0 and 600000 ms end the
  // hold at 2400000.
  limited_until_ = now_ms + kHoldMs;
  if (hint) reset_hint_ = std::move(hint);
}

bool CreditHold::clear_expired(std::int64_t now_ms) {
  if (!limited_until_ || now_ms < *limited_until_) return false;
  limited_until_.reset();
  reset_hint_.reset();
  return true;
}

void CreditHold::record(std::int64_t /*now_ms*/, std::uint64_t /*tokens*/) {}

bool CreditHold::rate_limit_in(const std::string& /*text*/, std::int64_t /*now_ms*/) {
  return false;
}

CreditStatus CreditHold::status(std::int64_t now_ms) const {
  CreditStatus out;
  out.total = budget_;
  out.limited = on_hold(now_ms);
  if (out.limited) {
    out.limited_until = limited_until_;
    out.reset_hint = reset_hint_;
  }
  return out;
}

}  // namespace kelm::orchestrator
