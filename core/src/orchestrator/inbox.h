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
#include <memory>
#include <mutex>

namespace kelm::orchestrator {

class Doorbell {
 public:
  void ring();
  // Returns when rung (consuming the ring) or at the deadline.
  void wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool rung_ = false;  // guarded by mu_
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

// A tick asked for from outside the schedule (tests drive the watchdog and the
// hold expiry through it instead of waiting for the period). Any thread.
class TickTrigger {
 public:
  TickTrigger() = default;
  TickTrigger(std::shared_ptr<std::atomic<bool>> flag, std::shared_ptr<Doorbell> bell)
      : flag_(std::move(flag)), bell_(std::move(bell)) {}

  void request_tick() const {
    if (!flag_) return;
    flag_->store(true);
    bell_->ring();
  }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
  std::shared_ptr<Doorbell> bell_;
};

}  // namespace kelm::orchestrator
