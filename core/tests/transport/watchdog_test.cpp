/*
 * Checks the rules by which a silent or long-running child is stopped, using computed instants
 * instead of real waiting. Tables of limits and instants drive watchdog_decide, which judges one
 * child; watchdog_pass then applies such judgements to a list of entries, fetching each judged
 * child's stats through a callback. Operator waits are recorded by track_operator_wait in an
 * OperatorWait that the decision takes into account, so the track calls have to follow the order
 * of the session's events. The last test joins the pass to a TransportHub and sends a kill after
 * each stop verdict, as a periodic tick would.
 */
#include "transport/watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "transport/mod.h"
#include "util/bounded_queue.h"

namespace kelm::transport {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// The unit is the largest of s, ms, µs and ns in which the value reaches 1, so 999'999'999 ns
// stays "999.999999ms" and zero falls through to "0ns". Seconds are the top unit: 1800 s isn't
// turned into minutes. Trailing zeros of the fraction go but leading ones stay, which is why 2050
// ms gives "2.05s".
TEST(WatchdogDuration, WritesTheShortForm) {
  struct Case {
    nanoseconds duration;
    const char* text;
  };
  const Case cases[] = {
      {seconds(1800), "1800s"},
      {seconds(300), "300s"},
      {seconds(60), "60s"},
      {seconds(1), "1s"},
      {milliseconds(1500), "1.5s"},
      {milliseconds(2050), "2.05s"},
      {nanoseconds(1'000'000'001), "1.000000001s"},
      {milliseconds(250), "250ms"},
      {nanoseconds(1'250'000), "1.25ms"},
      {nanoseconds(999'999'999), "999.999999ms"},
      {nanoseconds(1'000), "1µs"},
      {nanoseconds(1'500), "1.5µs"},
      {nanoseconds(999), "999ns"},
      {nanoseconds(1), "1ns"},
      {nanoseconds(0), "0ns"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(short_duration(c.duration), c.text) << c.duration.count() << "ns";
  }
}

// The origin is not zero, so a result comes out right only when it rests on differences between
// instants, not on an instant's own value.
constexpr util::MonoTime kSpawn{seconds(1'000)};

// The first argument is when the last line came, counted from the spawn, not how long the child
// has been silent: child(seconds(400)) judged at 600 s has been silent for 200 s.
ChildStats child(nanoseconds since_spawn_of_last_line, std::uint32_t restarts = 0) {
  return ChildStats{kSpawn, kSpawn + since_spawn_of_last_line, restarts};
}

TEST(WatchdogChecks, FirstMatchOfRestartCapWallClockAndNoProgressWins) {
  const WatchdogConfig defaults;  // 1800 s, 300 s, cap 1
  WatchdogConfig off = defaults;
  // Zero switches a check off instead of meaning "no time allowed"; the "every check off" row has
  // 9 restarts and 100'000 s of silence and still expects no verdict.
  off.wall_clock = nanoseconds(0);
  off.no_progress = nanoseconds(0);
  off.restart_cap = 0;
  WatchdogConfig short_limits = defaults;
  short_limits.wall_clock = milliseconds(1500);
  short_limits.no_progress = seconds(1);

  const WatchdogDecision none{};
  // The text names the configured limit, not the measured silence, so it stays the same from tick
  // to tick while the silence grows.
  const WatchdogDecision no_progress_300{WatchdogVerdict::kStop,
                                         "нет прогресса > 300s — авто-стоп + отчёт"};
  const WatchdogDecision wall_1800{WatchdogVerdict::kStop,
                                   "wall-clock 1800s превышен — авто-стоп + отчёт"};
  struct Case {
    const char* name;
    // A reference, so the configs above must outlive the table.
    const WatchdogConfig& config;
    ChildStats stats;
    nanoseconds now_since_spawn;
    WatchdogDecision expected;
  };
  // Limits are exceeded only by going past them: 300 s of silence passes, one nanosecond more
  // stops. The idle child's last line at 1790 s leaves 11 s of silence at 1801 s, so only the wall
  // clock can stop it. A last line at 5000 s seen from 10 s would give a negative silence, which
  // counts as zero.
  const Case cases[] = {
      {"a fresh child", defaults, child(seconds(0)), seconds(1), none},
      {"silent for exactly the limit", defaults, child(seconds(0)), seconds(300), none},
      {"silent a moment longer", defaults, child(seconds(0)), seconds(300) + nanoseconds(1),
       no_progress_300},
      {"a recent line resets the silence", defaults, child(seconds(400)), seconds(600), none},
      {"running for exactly the wall-clock limit", defaults, child(seconds(1700)), seconds(1800),
       none},
      {"an idle child counts from its spawn, not its last turn", defaults, child(seconds(1790)),
       seconds(1801), wall_1800},
      {"wall clock wins over no progress", defaults, child(seconds(0)), seconds(1801), wall_1800},
      {"restarts above the cap are reported first",
       defaults,
       child(seconds(0), 2),
       seconds(1801),
       {WatchdogVerdict::kReport, "restart-cap 1 превышен (2 рестартов) — к человеку"}},
      {"restarts at the cap are fine", defaults, child(seconds(0), 1), seconds(1), none},
      {"every check off", off, child(seconds(0), 9), seconds(100'000), none},
      {"instants after now count as no time", defaults, child(seconds(5'000)), seconds(10), none},
      {"short no-progress limit",
       short_limits,
       child(seconds(0)),
       milliseconds(1001),
       {WatchdogVerdict::kStop, "нет прогресса > 1s — авто-стоп + отчёт"}},
      {"short wall-clock limit",
       short_limits,
       child(milliseconds(1000)),
       milliseconds(1501),
       {WatchdogVerdict::kStop, "wall-clock 1.5s превышен — авто-стоп + отчёт"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WatchdogDecision got = watchdog_decide(c.config, c.stats, kSpawn + c.now_since_spawn);
    EXPECT_EQ(got.verdict, c.expected.verdict);
    EXPECT_EQ(got.text, c.expected.text);
  }
}

// The engine's live entries against the transport's live children.
class WatchdogPassTest : public ::testing::Test {
 protected:
  std::vector<WatchdogAction> pass(const std::vector<WatchedEntry>& entries) {
    looked_up_.clear();
    return watchdog_pass(
        config_, entries,
        [&](const std::string& key) -> std::optional<ChildStats> {
          // Noted before the search, so that a key without a child shows up in the record too.
          looked_up_.push_back(key);
          auto found = children_.find(key);
          if (found == children_.end()) return std::nullopt;
          return found->second;
        },
        now_);
  }

  // Default limits: the 400 s of silence are over 300 s but well under the 1800 s wall clock, so a
  // stop here comes from silence alone.
  WatchdogConfig config_;
  util::MonoTime now_ = kSpawn + seconds(400);  // every child below is 400 s silent
  std::map<std::string, ChildStats> children_ = {
      {"active", child(seconds(0))},
      {"queued", child(seconds(0))},  // an older child of a key that is queued again
      {"exited", child(seconds(0))},  // gone, but its entry in the table not yet replaced
      {"ended", child(seconds(0))},
      {"capped", child(seconds(0), 3)},
  };
  std::vector<std::string> looked_up_;
};

const char* const kSilent = "нет прогресса > 300s — авто-стоп + отчёт";

TEST_F(WatchdogPassTest, JudgesOnlyActiveEntriesWhoseChildIsStillRunning) {
  const std::vector<WatchedEntry> entries = {
      {"active", WatchedPhase::kActive, false, ""},   {"queued", WatchedPhase::kQueued, false, ""},
      {"exited", WatchedPhase::kActive, true, ""},    {"ended", WatchedPhase::kEnded, true, ""},
      {"no-child", WatchedPhase::kActive, false, ""}, {"capped", WatchedPhase::kActive, false, ""},
  };
  // The last field tells whether the text differs from the one the entry already carries.
  // "no-child" is looked up but yields no action, and the actions keep the order of the entries.
  EXPECT_EQ(pass(entries), (std::vector<WatchdogAction>{
                               {"active", WatchdogVerdict::kStop, kSilent, true},
                               {"capped", WatchdogVerdict::kReport,
                                "restart-cap 1 превышен (3 рестартов) — к человеку", true},
                           }));
  EXPECT_EQ(looked_up_, (std::vector<std::string>{"active", "no-child", "capped"}))
      << "skipped entries never touch the live-child table";
}

TEST_F(WatchdogPassTest, StopIsRepeatedEveryTickButTheSameTextIsNoChange) {
  const std::vector<WatchedEntry> first = {{"active", WatchedPhase::kActive, false, ""}};
  ASSERT_EQ(pass(first).size(), 1u);
  // The entry now carries the text of the first pass. The stop must still come back, since the
  // kill is sent again on its account; only the change flag drops to false.
  const std::vector<WatchedEntry> again = {{"active", WatchedPhase::kActive, false, kSilent}};
  EXPECT_EQ(pass(again),
            (std::vector<WatchdogAction>{{"active", WatchdogVerdict::kStop, kSilent, false}}));
}

TEST_F(WatchdogPassTest, SessionsWaitingForTheOperatorAreStoppedLikeBusyOnes) {
  // A session at a gate or waiting for input is active and writes nothing.
  const std::vector<WatchedEntry> waiting = {{"active", WatchedPhase::kActive, false, ""}};
  // The entry has no OperatorWait, so its 400 s of silence count in full.
  const auto actions = pass(waiting);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].verdict, WatchdogVerdict::kStop);
}

// An operator-paced session (a Linear method session) waiting for the
// operator is neither silent nor running long; its waits leave its checks.
TEST(WatchdogOperatorWait, WaitsPauseTheStopChecksAndLeaveThemOnceOver) {
  WatchdogConfig config;
  config.wall_clock = seconds(100);
  config.no_progress = seconds(10);
  const ChildStats quiet = child(seconds(0));  // last line at the spawn
  OperatorWait wait;
  track_operator_wait(wait, false, kSpawn + seconds(5));
  EXPECT_EQ(wait, OperatorWait{});  // working, never waited: nothing to note

  track_operator_wait(wait, true, kSpawn + seconds(8));
  track_operator_wait(wait, true, kSpawn + seconds(9));  // a wait counts from its first tick
  EXPECT_EQ(wait.since, kSpawn + seconds(8));
  // Waiting: long past both limits, yet no verdict; the restart cap still reports.
  EXPECT_EQ(watchdog_decide(config, quiet, kSpawn + seconds(500), wait), WatchdogDecision{});
  EXPECT_EQ(watchdog_decide(config, child(seconds(0), 2), kSpawn + seconds(500), wait).verdict,
            WatchdogVerdict::kReport);

  // The wait ran from 8 s to 508 s. Ending it adds those 500 s to waited, notes the resume instant
  // and clears since, which puts the stop checks back in force.
  track_operator_wait(wait, false, kSpawn + seconds(508));  // the operator answered
  EXPECT_EQ(wait.waited, seconds(500));
  EXPECT_EQ(wait.resumed, kSpawn + seconds(508));
  EXPECT_FALSE(wait.since);

  struct Case {
    std::chrono::nanoseconds at;  // since the spawn
    ChildStats stats;
    WatchdogVerdict verdict;
  } cases[] = {
      // Silence counts from the answer, not from the last line before the wait.
      {seconds(518), quiet, WatchdogVerdict::kNone},
      {seconds(519), quiet, WatchdogVerdict::kStop},
      // A line after the answer renews it as before.
      {seconds(525), child(seconds(520)), WatchdogVerdict::kNone},
      // Run time leaves the 500 s of waiting out: 100 s of work are allowed.
      {seconds(600), child(seconds(595)), WatchdogVerdict::kNone},
      {seconds(601), child(seconds(595)), WatchdogVerdict::kStop},
  };
  // Silence runs from the later of last line and resume: 518 - 508 = 10 s is at the limit, 519
  // gives 11 s and stops. Run time is 600 - 500 = 100 s, still allowed, and 101 s one second
  // later.
  for (const auto& c : cases) {
    EXPECT_EQ(watchdog_decide(config, c.stats, kSpawn + c.at, wait).verdict, c.verdict)
        << c.at.count() << "ns";
  }
  // Silence is only 6 s here, so the text confirms that the wall clock caused the stop.
  EXPECT_EQ(watchdog_decide(config, child(seconds(595)), kSpawn + seconds(601), wait).text,
            "wall-clock 100s превышен — авто-стоп + отчёт");

  // A second wait adds to the first.
  track_operator_wait(wait, true, kSpawn + seconds(600));
  track_operator_wait(wait, false, kSpawn + seconds(650));
  EXPECT_EQ(wait.waited, seconds(550));
}

TEST_F(WatchdogPassTest, AWaitingOperatorPacedEntryIsLeftAlone) {
  OperatorWait waiting;
  waiting.since = kSpawn;
  // Same key, same child, and only the first entry has an open wait; the single action therefore
  // shows that waits are judged per entry.
  const std::vector<WatchedEntry> entries = {
      {"active", WatchedPhase::kActive, false, "", waiting},
      {"active", WatchedPhase::kActive, false, ""},
  };
  const auto actions = pass(entries);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].verdict, WatchdogVerdict::kStop);
}

// Exists only because the hub needs a transport; the child below is registered by hand, so nothing
// has to be spawned.
class NoSpawn final : public Transport {
 public:
  tl::expected<SpawnedChild, TransportError> spawn(const SpawnConfig&) override {
    return tl::unexpected(TransportError::not_found());
  }
};

// A child that ignores its kills keeps its signal queue full; the kill that
// every tick sends again must return at once all the same.
TEST(WatchdogKill, RepeatedKillsOfAStuckChildNeverWait) {
  TransportHub hub(std::make_shared<NoSpawn>());
  auto [input, input_rx] = util::make_bounded_queue<UserInput>(kInputQueueCapacity);
  auto [control, control_rx] = util::make_bounded_queue<std::string>(kControlQueueCapacity);
  // Nothing reads signal_rx, so requests are never taken out, as with a child that is stuck.
  auto [signal, signal_rx] = util::make_bounded_queue<KillRequest>(kSignalQueueCapacity);
  hub.register_child("s-1", 42u, input, control, signal,
                     std::make_shared<SharedChildStats>(kSpawn));

  WatchdogConfig config;
  config.no_progress = seconds(1);
  const std::vector<WatchedEntry> entries = {{"s-1", WatchedPhase::kActive, false, ""}};
  // Three times the capacity, so most kills meet a queue that could already be full. Time starts
  // at tick + 1 because the limit is 1 s: the first tick sees 2 s of silence and already stops.
  for (int tick = 1; tick <= 3 * static_cast<int>(kSignalQueueCapacity); ++tick) {
    const auto actions = watchdog_pass(
        config, entries, [&](const std::string& key) { return hub.child_stats(key); },
        kSpawn + seconds(tick + 1));
    ASSERT_EQ(actions.size(), 1u) << "tick " << tick;
    ASSERT_EQ(actions[0].verdict, WatchdogVerdict::kStop);
    // A kill that finds the queue full must still report success, not an error.
    EXPECT_TRUE(hub.kill("s-1")) << "tick " << tick;
  }
}

}  // namespace
}  // namespace kelm::transport
