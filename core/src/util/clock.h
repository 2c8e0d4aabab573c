#pragma once
// Injectable time: wall-clock milliseconds since the Unix epoch and a
// monotonic instant. Code that measures or stamps time takes a Clock so that
// tests can move time with a ManualClock instead of sleeping.
//
// system_clock() is shared by the whole process and safe from any thread.
// ManualClock is safe from any thread; tests advance it explicitly.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace kelm::util {

using MonoTime = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01 UTC.
  virtual std::int64_t wall_ms() const = 0;
  // A monotonic instant; only differences between two instants mean anything.
  virtual MonoTime mono_now() const = 0;

  std::int64_t wall_seconds() const { return wall_ms() / 1000; }
};

class SystemClock final : public Clock {
 public:
  std::int64_t wall_ms() const override;
  MonoTime mono_now() const override;
};

// The real clock. Never null.
std::shared_ptr<Clock> system_clock();

class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t wall_ms = 1'700'000'000'000) : wall_ms_(wall_ms) {}

  std::int64_t wall_ms() const override { return wall_ms_.load(); }
  MonoTime mono_now() const override { return MonoTime(std::chrono::nanoseconds(mono_ns_.load())); }

  // Moves both clocks forward by the same amount.
  void advance(std::chrono::nanoseconds by) {
    mono_ns_ += by.count();
    wall_ms_ += std::chrono::duration_cast<std::chrono::milliseconds>(by).count();
  }
  // Sets the wall clock only (a jump of the system time).
  void set_wall_ms(std::int64_t ms) { wall_ms_ = ms; }

 private:
  std::atomic<std::int64_t> wall_ms_;
  std::atomic<std::int64_t> mono_ns_{1'000'000'000};
};

}  // namespace kelm::util
