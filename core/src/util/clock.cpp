/*
 * Reads wall time from the system clock, which may jump, and monotonic instants from the steady
 * clock.
 */
#include "util/clock.h"

namespace kelm::util {

std::int64_t SystemClock::wall_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

MonoTime SystemClock::mono_now() const { return std::chrono::steady_clock::now(); }

std::shared_ptr<Clock> system_clock() {
  // Built on the first call; C++ makes this initialization thread-safe.
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace kelm::util
