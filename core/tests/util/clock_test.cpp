/*
 * Checks a manual clock that tests move by hand and the shared system clock, keeping wall time and
 * monotonic time apart.
 */
#include "util/clock.h"

#include <gtest/gtest.h>

namespace kelm::util {
namespace {

using namespace std::chrono_literals;

TEST(Clock, ManualClockMovesOnlyWhenAdvanced) {
  ManualClock clock(1'000);
  const auto start = clock.mono_now();
  EXPECT_EQ(clock.mono_now(), start);
  clock.advance(30min);
  EXPECT_EQ(clock.mono_now() - start, 30min);
  // Thirty minutes are 1,800,000 ms, so the wall clock reads 1,801,000 ms, or 1801 whole seconds.
  EXPECT_EQ(clock.wall_ms(), 1'000 + 30 * 60 * 1000);
  EXPECT_EQ(clock.wall_seconds(), 1 + 30 * 60);
}

TEST(Clock, WallJumpLeavesMonotonicClockAlone) {
  ManualClock clock;
  const auto start = clock.mono_now();
  clock.set_wall_ms(5);
  EXPECT_EQ(clock.wall_ms(), 5);
  EXPECT_EQ(clock.mono_now(), start);
}

TEST(Clock, SystemClockIsSharedAndPlausible) {
  auto clock = system_clock();
  ASSERT_EQ(clock, system_clock());
  EXPECT_GT(clock->wall_ms(), 1'600'000'000'000);
  const auto a = clock->mono_now();
  // Two quick readings may be equal, so the check allows that.
  EXPECT_LE(a, clock->mono_now());
}

}  // namespace
}  // namespace kelm::util
