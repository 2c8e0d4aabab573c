#pragma once
// The watchdog: the three checks that stop agent children that ran too long
// or went silent, and report those restarted too often. Pure decisions over
// the engine's live entries, the children's activity counters and a
// monotonic instant; nothing here reads a clock, takes a lock of its own or
// waits, so the engine loop calls it from its tick.
//
// Any thread; the engine loop is the only caller. The engine loop's tick:
//   const util::MonoTime now = clock.mono_now();       // when the tick began
//   std::vector<WatchedEntry> entries;                 // one per live entry
//   for (auto& [key, e] : sessions)                    // queued -> kQueued, done/failed -> kEnded
//     entries.push_back({key, phase, e.exited, e.session.watchdog});
//   for (const auto& action : watchdog_pass(config, entries,
//            [&](const std::string& k) { return hub.child_stats(k); }, now)) {
//     auto& session = sessions.at(action.key).session;
//     if (action.text_changed) { session.watchdog = action.text; changed = true; }
//     if (action.verdict == WatchdogVerdict::kStop) (void)hub.kill(action.key);  // never waits
//   }
// A stopped child whose exit has not arrived yet gets its kill again at the
// next tick, so a kill that found the child's signal queue full is not lost.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "transport/types.h"
#include "util/clock.h"

namespace kelm::transport {

struct WatchdogConfig {
  std::chrono::nanoseconds wall_clock = std::chrono::seconds(1800);  // from spawn; zero: off
  std::chrono::nanoseconds no_progress = std::chrono::seconds(300);  // since last line; zero: off
  std::uint32_t restart_cap = 1;                                     // 0: off
  std::chrono::nanoseconds tick = std::chrono::seconds(1);           // the engine's tick period
  // Keys of sessions that hand each turn to the operator and wait for the
  // next message (the Linear method sessions); empty: none.
  std::string operator_paced_prefix = "lm-";
};

// The operator's share of an operator-paced session's life. While such a
// session waits for the operator (its turn ended, or it waits at a gate) it
// is neither silent nor running long; its waits are taken out of its run
// time, and its silence counts from the end of the last wait.
struct OperatorWait {
  std::optional<util::MonoTime> since;    // waiting now, since then
  std::chrono::nanoseconds waited{0};     // the earlier waits, summed
  std::optional<util::MonoTime> resumed;  // the end of the last wait
  bool operator==(const OperatorWait&) const = default;
};

// Notes at a tick whether the session waits for the operator now. A wait
// counts from the first tick that sees it and ends at the first that does not.
void track_operator_wait(OperatorWait& wait, bool waiting, util::MonoTime now);

enum class WatchdogVerdict : std::uint8_t {
  kNone = 0,    // nothing to do; an earlier verdict text stays
  kStop = 1,    // store the text and kill the child
  kReport = 2,  // store the text only
};

struct WatchdogDecision {
  WatchdogVerdict verdict = WatchdogVerdict::kNone;
  std::string text;  // empty for kNone
  bool operator==(const WatchdogDecision&) const = default;
};

// A duration as its short debug form: "1800s", "1.5s", "250ms", "1.5µs", "7ns".
std::string short_duration(std::chrono::nanoseconds duration);

// The checks for one child at `now`, first match wins: restart count above
// the cap (report), run time since spawn above the wall-clock limit (stop),
// silence since the last output line above the no-progress limit (stop). An
// instant later than `now` counts as no time at all. With an operator wait,
// the two stop checks are left out while it waits and leave out its waits
// otherwise.
WatchdogDecision watchdog_decide(const WatchdogConfig& config, const ChildStats& stats,
                                 util::MonoTime now, const OperatorWait& wait = {});

// Where a live entry stands, as far as the watchdog cares.
enum class WatchedPhase : std::uint8_t {
  kQueued,  // held in the launch queue: no child of its own yet
  kActive,  // starting, running, idle or waiting for the operator
  kEnded,   // done or failed
};

struct WatchedEntry {
  std::string key;
  WatchedPhase phase = WatchedPhase::kActive;
  bool exited = false;         // the child's exit has already reached the engine
  std::string watchdog;        // the entry's current verdict text
  OperatorWait operator_wait;  // none for sessions that are not operator-paced
};

// What the tick does for one entry.
struct WatchdogAction {
  std::string key;
  WatchdogVerdict verdict = WatchdogVerdict::kNone;  // kStop or kReport
  std::string text;
  bool text_changed = false;  // differs from the entry's text: store it, publish a snapshot
  bool operator==(const WatchdogAction&) const = default;
};

// The counters of the key's live child; none when the transport has no child
// for it. The engine passes TransportHub::child_stats.
using ChildStatsLookup = std::function<std::optional<ChildStats>(const std::string& key)>;

// One watchdog pass over the live entries, in their order. Queued and ended
// entries, entries whose child has already exited, and keys without a live
// child are skipped (a queued entry would otherwise be judged by the counters
// of an older child of the same key). Returns the entries with a verdict.
std::vector<WatchdogAction> watchdog_pass(const WatchdogConfig& config,
                                          const std::vector<WatchedEntry>& entries,
                                          const ChildStatsLookup& lookup, util::MonoTime now);

}  // namespace kelm::transport
