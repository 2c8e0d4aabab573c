/*
 * Exercises a writer and readers that share one current value. Readers see the newest value rather
 * than a history, and each reader copy remembers which version it has seen; latest marks the value
 * as seen, and has_changed and the waits compare against that mark.
 */
#include "util/latest_value.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace kelm::util {
namespace {

using namespace std::chrono_literals;

TEST(LatestValue, ReaderSeesInitialThenNewestValue) {
  auto [writer, reader] = make_latest_value<std::string>("a");
  EXPECT_EQ(*reader.latest(), "a");
  EXPECT_FALSE(reader.has_changed());
  writer.publish("b");
  writer.publish("c");
  EXPECT_TRUE(reader.has_changed());
  // "b" was replaced before the reader looked, so it is skipped.
  EXPECT_EQ(*reader.latest(), "c");
  EXPECT_FALSE(reader.has_changed());
}

TEST(LatestValue, EachReaderCopyTracksItsOwnSeenVersion) {
  auto [writer, first] = make_latest_value<int>(0);
  auto second = first;
  writer.publish(1);
  EXPECT_EQ(*first.latest(), 1);
  EXPECT_FALSE(first.has_changed());
  EXPECT_TRUE(second.has_changed());
}

TEST(LatestValue, WaitChangedWakesOnPublishAndTimesOut) {
  auto [writer, reader] = make_latest_value<int>(0);
  // The initial value does not count as a change, so this wait runs out.
  EXPECT_EQ(reader.wait_changed_until(std::chrono::steady_clock::now() + 5ms),
            WaitStatus::kTimeout);
  // Declared after the writer, so the thread is joined before the writer it refers to is
  // destroyed.
  std::jthread publisher([&] {
    std::this_thread::sleep_for(10ms);
    writer.publish(5);
  });
  EXPECT_EQ(reader.wait_changed_until(std::chrono::steady_clock::now() + 10s),
            WaitStatus::kChanged);
  EXPECT_EQ(*reader.latest(), 5);
}

TEST(LatestValue, ClosedAfterWriterIsGoneButLastValueStaysReadable) {
  auto [writer, reader] = make_latest_value<int>(0);
  writer.publish(9);
  { auto gone = std::move(writer); }
  // The unseen value is reported before the close.
  EXPECT_EQ(reader.wait_changed(), WaitStatus::kChanged);
  EXPECT_EQ(*reader.latest(), 9);
  EXPECT_EQ(reader.wait_changed(), WaitStatus::kClosed);
  EXPECT_TRUE(reader.is_closed());
}

TEST(LatestValue, OldValueStaysValidAfterNewPublish) {
  auto [writer, reader] = make_latest_value<std::string>("old");
  // The held value must keep its own contents while the writer puts a new one in place.
  auto held = reader.latest();
  writer.publish("new");
  EXPECT_EQ(*held, "old");
  EXPECT_EQ(*reader.peek(), "new");
}

}  // namespace
}  // namespace kelm::util
