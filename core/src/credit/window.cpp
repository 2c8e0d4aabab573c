/*
 * Keeps a queue of token entries with their running sum, and a timed hold that starts when a limit
 * is reported. Recording, marking and reporting all prune with the time they are given, so the sum
 * is brought up to date before it is used.
 */
#include "credit/window.h"

#include <limits>
#include <utility>

namespace kelm::credit {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

}  // namespace

void CreditWindow::prune(std::int64_t now_ms) {
  const std::int64_t oldest_kept = now_ms - kWindowMs;
  while (!entries_.empty() && entries_.front().at_ms < oldest_kept) {
    const std::uint64_t tokens = entries_.front().tokens;
    // After saturating_add has capped the sum, it can be smaller than the entries' real total, so
    // the subtraction stops at 0 instead of wrapping.
    used_ = tokens > used_ ? 0 : used_ - tokens;
    entries_.pop_front();
  }
}

void CreditWindow::record(std::int64_t now_ms, std::uint64_t tokens) {
  if (tokens != 0) {
    entries_.push_back(Entry{now_ms, tokens});
    used_ = saturating_add(used_, tokens);
  }
  prune(now_ms);
}

void CreditWindow::mark_limited(std::int64_t now_ms, std::optional<std::string> reset_hint) {
  prune(now_ms);
  if (used_ > 0) learned_limit_ = used_;
  limited_until_ = now_ms + kHoldMs;
  if (reset_hint) reset_hint_ = std::move(reset_hint);
}

bool CreditWindow::clear_expired(std::int64_t now_ms) {
  // A hold set at 1000 ends at 1801000: a call at 1800999 leaves it, one at 1801000 clears it.
  if (!limited_until_ || now_ms < *limited_until_) return false;
  limited_until_.reset();
  reset_hint_.reset();
  return true;
}

CreditStatus CreditWindow::snapshot(std::int64_t now_ms) {
  prune(now_ms);
  CreditStatus status;
  status.used = used_;
  const std::uint64_t total = learned_limit_.value_or(budget_);
  status.total = total == 0 ? 1 : total;
  status.limited = on_hold(now_ms);
  if (status.limited) {
    status.limited_until = limited_until_;
    status.reset_hint = reset_hint_;
  }
  return status;
}

}  // namespace kelm::credit
