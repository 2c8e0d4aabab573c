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

void TickSchedule::take(TimePoint now) {
  next_ += period_;
  if (next_ <= now) {
    auto behind = (now - next_) / period_ + 1;
    next_ += behind * period_;
  }
}

}  // namespace kelm::orchestrator
