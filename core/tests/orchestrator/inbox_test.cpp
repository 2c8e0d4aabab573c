#include "orchestrator/inbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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

// Ringers that find the bell already rung skip the lock; an item queued
// just before such a ring must still be seen by the pass the waiter wakes to.
TEST(Doorbell, ManyRingersLoseNoItem) {
  Doorbell bell;
  constexpr int kRingers = 4, kEach = 20000;
  std::atomic<int> queued = 0;
  const auto before = std::chrono::steady_clock::now();
  {
    std::vector<std::jthread> ringers;
    for (int r = 0; r < kRingers; ++r) {
      ringers.emplace_back([&] {
        for (int i = 0; i < kEach; ++i) {
          queued.fetch_add(1, std::memory_order_relaxed);
          bell.ring();
        }
      });
    }
    int seen = 0;
    while (seen < kRingers * kEach) {
      seen += queued.exchange(0, std::memory_order_relaxed);
      if (seen < kRingers * kEach) bell.wait_until(std::chrono::steady_clock::now() + seconds(30));
    }
  }
  // A lost ring would leave the waiter asleep until its 30 s deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - before, seconds(20));
}

}  // namespace
}  // namespace kelm::orchestrator
