#include "orchestrator/inbox.h"

namespace kelm::orchestrator {

void Doorbell::ring() {
  // A ring the loop has not taken yet wakes it already, and the pass it
  // wakes to finds this item too: every forwarder of a flood skips the lock.
  if (rung_.exchange(true, std::memory_order_acq_rel)) return;
  // Taking the lock once orders the flag against a waiter that checked it
  // and is about to sleep: either it sees the flag or it gets the notify.
  { std::lock_guard lock(mu_); }
  cv_.notify_one();
}

void Doorbell::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  cv_.wait_until(lock, deadline, [&] { return rung_.load(std::memory_order_acquire); });
  // An exchange, not a store: it reads the last ring, so what that ringer
  // queued before ringing is seen by the pass that follows.
  (void)rung_.exchange(false, std::memory_order_acq_rel);
}

void TickRequests::handled() {
  {
    std::lock_guard lock(mu_);
    ++handled_;
  }
  cv_.notify_all();
}

bool TickRequests::request_and_wait(Doorbell& bell, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  const std::uint64_t before = handled_;
  requested_.store(true);
  bell.ring();
  return cv_.wait_for(lock, timeout, [&] { return handled_ > before; });
}

void TickSchedule::take(TimePoint now) {
  next_ += period_;
  if (next_ <= now) {
    auto behind = (now - next_) / period_ + 1;
    next_ += behind * period_;
  }
}

}  // namespace kelm::orchestrator
