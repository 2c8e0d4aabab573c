#pragma once
// What lets the engine loop wait on several sources at once.
//
// Doorbell: each source's queue rings it (through the queue's wake hook) when
// an item arrives or the queue closes; the loop sleeps on it until the next
// tick is due. Shared by reference counting because queue senders may ring it
// after the loop has ended. Any thread may ring; one thread waits.
//
// TickSchedule: the one-second watchdog tick. Its first tick is due at once;
// ticks missed while the loop was busy are skipped, not made up. Owned by the
// loop thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kelm::orchestrator {

class Doorbell {
 public:
  void ring();
  // Returns when rung (consuming the ring) or at the deadline.
  void wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mu_;  // pairs with cv_; the flag itself is atomic
  std::condition_variable cv_;
  std::atomic<bool> rung_{false};
};

class TickSchedule {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  // REQUIRES: period > 0.
  TickSchedule(Duration period, TimePoint start) : period_(period), next_(start) {}

  bool due(TimePoint now) const { return now >= next_; }
  TimePoint next_due() const { return next_; }
  // Marks the tick due at or before `now` as taken; the next one is the first
  // point of the period grid after `now`.
  void take(TimePoint now);

 private:
  Duration period_;
  TimePoint next_;
};

// Ticks asked for from outside the schedule: tests drive the watchdog and
// the hold expiry through them instead of waiting for the period. The loop
// takes a requested tick first at its next pass and counts it when handled.
class TickRequests {
 public:
  // Loop side: whether a tick was requested (clearing the request).
  bool take() { return requested_.exchange(false); }
  // Loop side: a requested tick has been handled completely.
  void handled();
  // Caller side: requests a tick and waits until the loop has handled it;
  // false when that did not happen within `timeout` (the loop is gone).
  bool request_and_wait(Doorbell& bell, std::chrono::milliseconds timeout);

 private:
  std::atomic<bool> requested_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t handled_ = 0;  // guarded by mu_
};

// The caller's handle on TickRequests. Copyable; any thread.
class TickTrigger {
 public:
  TickTrigger() = default;
  TickTrigger(std::shared_ptr<TickRequests> requests, std::shared_ptr<Doorbell> bell)
      : requests_(std::move(requests)), bell_(std::move(bell)) {}

  // Runs one tick now and returns once the loop has handled it.
  bool request_tick(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    return requests_ && requests_->request_and_wait(*bell_, timeout);
  }

 private:
  std::shared_ptr<TickRequests> requests_;
  std::shared_ptr<Doorbell> bell_;
};

}  // namespace kelm::orchestrator
