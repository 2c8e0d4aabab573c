/*
 * Drives a CreditWindow through recorded turns, limit hits and clearing ticks, and compares the
 * status it reports at a chosen time. Three things run on different terms: entries leave the
 * window by age, a hit starts a hold of fixed length, and the total learned at the hit outlasts
 * both. Times are passed in as numbers, so each edge can be tested to the millisecond. The table
 * replays its steps on a new window per case, and the later tests query holds and pruning
 * directly.
 */
#include "credit/window.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kelm::credit {

// Google Test finds this by argument-dependent lookup, so it has to stay in the namespace of
// CreditStatus and outside the unnamed one; otherwise failures would not print these fields.
void PrintTo(const CreditStatus& s, std::ostream* os) {
  *os << "{used " << s.used << ", total " << s.total << ", limited " << s.limited << ", until "
      << (s.limited_until ? std::to_string(*s.limited_until) : "null") << ", hint "
      << s.reset_hint.value_or("null") << "}";
}

namespace {

// A fixed origin in milliseconds; the cases depend only on distances from it.
constexpr std::int64_t T = 1'700'000'000'000;
constexpr std::int64_t kMinute = 60'000;

// One call on the window. The token count matters for kRecord only, the hint for kLimit only.
struct Step {
  enum Op { kRecord, kLimit, kClearExpired } op;
  std::int64_t at;
  std::uint64_t tokens = 0;
  std::optional<std::string> hint = std::nullopt;
};

Step rec(std::int64_t at, std::uint64_t tokens) { return {Step::kRecord, at, tokens}; }
Step hit(std::int64_t at, std::optional<std::string> hint = std::nullopt) {
  return {Step::kLimit, at, 0, std::move(hint)};
}
Step tick(std::int64_t at) { return {Step::kClearExpired, at}; }

struct WindowCase {
  const char* name;
  std::uint64_t budget;
  std::vector<Step> steps;
  std::int64_t now;
  CreditStatus expected;
};

CreditStatus status(std::uint64_t used, std::uint64_t total) {
  return {used, total, false, {}, {}};
}
// The end of the hold is an absolute time, the hit plus kHoldMs, not a remaining duration.
CreditStatus held(std::uint64_t used, std::uint64_t total, std::int64_t until,
                  std::optional<std::string> hint) {
  return {used, total, true, until, std::move(hint)};
}

TEST(CreditWindow, StatusFollowsTheFiveHourWindowTheLearnedLimitAndTheHold) {
  // The two edges differ: an entry aged exactly kWindowMs still counts, but a hold is already over
  // at exactly kHoldMs. Used may exceed a learned total, as 500 tokens before the hit and 10 after
  // it give 510 of 500. In the extension case the hits come at minutes 0 and 10, so the query at
  // minute 35 lies beyond the first end at 30 and before the second at 40. A hit on an empty
  // window has no sum to learn from and leaves the total alone.
  const WindowCase cases[] = {
      {"empty window shows the budget", 1'000'000, {}, T, status(0, 1'000'000)},
      {"a budget of 0 gives a total of 1", 0, {}, T, status(0, 1)},
      {"tokens add up", 1000, {rec(T, 120), rec(T + 1, 30)}, T + 2, status(150, 1000)},
      {"a turn of 0 tokens adds nothing", 1000, {rec(T, 0)}, T, status(0, 1000)},
      {"an entry exactly five hours old is kept",
       1000,
       {rec(T, 120)},
       T + kWindowMs,
       status(120, 1000)},
      {"an entry a millisecond older is dropped",
       1000,
       {rec(T, 120), rec(T + 1, 5)},
       T + kWindowMs + 1,
       status(5, 1000)},
      {"a hit learns the window's total and holds for thirty minutes",
       1000,
       {rec(T, 500), hit(T + 1, "5pm")},
       T + 2,
       held(500, 500, T + 1 + kHoldMs, "5pm")},
      {"the hold is over at exactly its end, and its hint is no longer shown",
       1000,
       {rec(T, 500), hit(T, "5pm")},
       T + kHoldMs,
       status(500, 500)},
      {"the learned limit stays after the hold ends",
       1000,
       {rec(T, 500), hit(T), tick(T + kHoldMs), rec(T + kHoldMs + 1, 10)},
       T + kHoldMs + 2,
       status(510, 500)},
      {"the learned limit stays after its entries leave the window",
       1000,
       {rec(T, 500), hit(T)},
       T + kWindowMs + 1,
       status(0, 500)},
      {"a hit with an empty window keeps the previous learned limit",
       1000,
       {rec(T, 500), hit(T), hit(T + kWindowMs + 1)},
       T + kWindowMs + 2,
       held(0, 500, T + kWindowMs + 1 + kHoldMs, std::nullopt)},
      {"a hit with an empty window and nothing learned keeps the budget",
       1000,
       {hit(T)},
       T,
       held(0, 1000, T + kHoldMs, std::nullopt)},
      {"a second hit extends the hold and keeps the first hint",
       1000,
       {rec(T, 7), hit(T, "5pm"), hit(T + 10 * kMinute)},
       T + 35 * kMinute,
       held(7, 7, T + 40 * kMinute, "5pm")},
      {"a second hit with a hint replaces it",
       1000,
       {rec(T, 7), hit(T, "5pm"), hit(T + 1, "6pm")},
       T + 2,
       held(7, 7, T + 1 + kHoldMs, "6pm")},
      {"a cleared hold forgets its hint",
       1000,
       {rec(T, 7), hit(T, "5pm"), tick(T + kHoldMs), hit(T + kHoldMs + 1)},
       T + kHoldMs + 2,
       held(7, 7, T + kHoldMs + 1 + kHoldMs, std::nullopt)},
      {"a tick before the end keeps the hold",
       1000,
       {rec(T, 7), hit(T, "5pm"), tick(T + 1)},
       T + 2,
       held(7, 7, T + kHoldMs, "5pm")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CreditWindow window(c.budget);
    for (const auto& step : c.steps) {
      switch (step.op) {
        case Step::kRecord:
          window.record(step.at, step.tokens);
          break;
        case Step::kLimit:
          window.mark_limited(step.at, step.hint);
          break;
        // The returned flag is ignored here; the next test checks it.
        case Step::kClearExpired:
          (void)window.clear_expired(step.at);
          break;
      }
    }
    // Some cases have no step near this time, so the snapshot itself has to leave out entries that
    // are too old and holds that have ended.
    EXPECT_EQ(window.snapshot(c.now), c.expected);
  }
}

TEST(CreditWindow, HoldsLaunchesUntilTheFirstTickAtOrAfterItsEnd) {
  CreditWindow window(1000);
  EXPECT_FALSE(window.on_hold(T));
  EXPECT_FALSE(window.clear_expired(T)) << "nothing to clear without a hold";
  window.mark_limited(T, "5pm");
  EXPECT_TRUE(window.on_hold(T));
  EXPECT_TRUE(window.on_hold(T + kHoldMs - 1));
  EXPECT_FALSE(window.clear_expired(T + kHoldMs - 1));
  // The hold ends by time alone, before anything has cleared it.
  EXPECT_FALSE(window.on_hold(T + kHoldMs));
  // Only the call that removes the hold returns true, so the change is reported once and the next
  // tick returns false.
  EXPECT_TRUE(window.clear_expired(T + kHoldMs)) << "clearing the hold is a change to publish";
  EXPECT_FALSE(window.clear_expired(T + kHoldMs + 1));
}

TEST(CreditWindow, PruningOnlyEverLowersUsedToZero) {
  CreditWindow window(1000);
  window.record(T, UINT64_MAX);
  window.record(T + 1, 10);  // saturates instead of wrapping round
  EXPECT_EQ(window.used(), UINT64_MAX);
  // The first entry is now one millisecond too old, while the second is exactly kWindowMs old and
  // stays. Taking UINT64_MAX from the saturated sum leaves 0, although an entry of 10 is still
  // held.
  window.prune(T + kWindowMs + 1);
  EXPECT_EQ(window.used(), 0u);
  // Now the second entry leaves too. Taking its 10 from 0 has to stop at 0, since an unsigned
  // subtraction would wrap to a huge number.
  window.prune(T + kWindowMs + 2);
  EXPECT_EQ(window.used(), 0u);
}

}  // namespace
}  // namespace kelm::credit
