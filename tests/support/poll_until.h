#pragma once
// Polling for a condition that another thread or process makes true, for
// the waits that have no channel to block on (files, store rows, counters).
// Callable from any thread; `done` runs on the caller's thread.
#include <chrono>
#include <functional>
#include <thread>

namespace kelm::testing {

// Calls `done` until it holds or `timeout` has passed; true when it held.
// `done` is always asked once more after the deadline, so a slow machine
// never loses a result that arrived during the last pause.
inline bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                       std::chrono::milliseconds pause = std::chrono::milliseconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(pause);
  }
  return done();
}

}  // namespace kelm::testing
