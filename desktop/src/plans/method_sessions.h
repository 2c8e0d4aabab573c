#pragma once
// start_method_session: a short-lived Linear method session (plan, triage,
// hunt, schedule) for the web UI's method dialogs. It lives only in the
// engine and in its stored events, keyed "lm-<method>-<unix ms>"; nothing is
// written to the registry. Any thread.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "util/clock.h"
#include "util/result.h"

namespace kelm::desktop {

struct AppState;

// Issues method session keys. Two sessions started within one millisecond
// would share a key (and their events and live entry), so a key never reuses
// the last one's millisecond: it takes that millisecond plus one instead.
// Thread-safe.
class MethodKeys {
 public:
  // "lm-<method>-<ms>"; fails with the clock's error before 1970.
  Result<std::string> next(std::string_view method, const util::Clock& clock);

 private:
  std::mutex mu_;
  std::optional<std::int64_t> last_ms_;  // guarded by mu_
};

// The method session's key.
Result<std::string> start_method_session(const AppState& state, MethodKeys& keys,
                                         std::string_view method, std::string_view target,
                                         const std::optional<std::string>& repo);

}  // namespace kelm::desktop
