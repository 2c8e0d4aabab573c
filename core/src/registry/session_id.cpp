/*
 * Splits a clock reading into whole seconds and leftover nanoseconds, and joins such numbers into
 * a session id.
 */
#include "registry/session_id.h"

namespace kelm::registry {

int64_t unix_secs(std::chrono::system_clock::time_point at) {
  auto since = at.time_since_epoch();
  if (since.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

int64_t subsec_nanos(std::chrono::system_clock::time_point at) {
  auto since = at.time_since_epoch();
  if (since.count() < 0) return 0;
  // A reading 2.5 s after the epoch is 2'500'000'000 ns and leaves 500'000'000.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1'000'000'000;
}

int64_t now_secs() { return unix_secs(std::chrono::system_clock::now()); }

// The nanoseconds are not zero-padded: 5 ns and process 42 end the id in "542".
std::string format_session_id(int64_t created_secs, int64_t nanos, int64_t pid) {
  return "s-" + std::to_string(created_secs) + "-" + std::to_string(nanos) + std::to_string(pid);
}

}  // namespace kelm::registry
