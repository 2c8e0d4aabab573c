#include "orchestrator/inbox.h"

namespace kelm::orchestrator {

void Doorbell::ring() {
  {
    std::lock_guard lock(mu_);
    rung_ = true;
  }
  cv_.notify_one();
}

void Doorbell::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  cv_.wait_until(lock, deadline, [&] { return rung_; });
  rung_ = false;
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
