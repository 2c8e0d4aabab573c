#include "orchestrator/inbox.h"

#include <gtest/gtest.h>

#include <thread>

namespace kelm::orchestrator {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(TickSchedule, FirstTickIsDueAtOnce) {
  const auto start = std::chrono::steady_clock::time_point(seconds(100));
  TickSchedule ticks(seconds(1), start);
  EXPECT_TRUE(ticks.due(start));
  ticks.take(start);
  EXPECT_FALSE(ticks.due(start + milliseconds(999)));
  EXPECT_TRUE(ticks.due(start + seconds(1)));
}

TEST(TickSchedule, MissedTicksAreSkippedNotMadeUp) {
  const auto start = std::chrono::steady_clock::time_point(seconds(100));
  TickSchedule ticks(seconds(1), start);
  ticks.take(start);
  // The loop was busy for 3.5 periods: one late tick, then back on the grid.
  const auto late = start + milliseconds(3500);
  ASSERT_TRUE(ticks.due(late));
  ticks.take(late);
  EXPECT_FALSE(ticks.due(late));
  EXPECT_EQ(ticks.next_due(), start + seconds(4));
}

TEST(Doorbell, RingBeforeWaitIsNotLost) {
  Doorbell bell;
  bell.ring();
  const auto before = std::chrono::steady_clock::now();
  bell.wait_until(before + seconds(30));
  EXPECT_LT(std::chrono::steady_clock::now() - before, seconds(10));
}

TEST(Doorbell, RingFromAnotherThreadWakesTheWaiter) {
  Doorbell bell;
  std::jthread ringer([&] {
    std::this_thread::sleep_for(milliseconds(20));
    bell.ring();
  });
  const auto before = std::chrono::steady_clock::now();
  bell.wait_until(before + seconds(30));
  EXPECT_LT(std::chrono::steady_clock::now() - before, seconds(10));
}

}  // namespace
}  // namespace kelm::orchestrator
