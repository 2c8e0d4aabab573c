// The poisonable lock that guards the registry connection.
#include "registry/named_lock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace kelm::registry {
namespace {

TEST(NamedLock, SerialisesHolders) {
  NamedLock<int> lock("counter lock", 0);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 1000; ++i) lock.with([](int& n) { ++n; });
      });
    }
  }
  // The jthreads join at the end of the block above, so all 4 x 1000 increments are done;
  // overlapping holders could lose some and give less.
  EXPECT_EQ(lock.with([](int& n) { return n; }), 4000);
}

TEST(NamedLockDeathTest, HolderThatThrewStopsTheNextTakerWithTheName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        NamedLock<int> lock("registry lock", 0);
        try {
          // The exception leaves with() and is caught here, so the death has to come from the next
          // call.
          lock.with([](int&) -> int { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error&) {
        }
        lock.with([](int& n) { return n; });
      },
      "registry lock");
}

}  // namespace
}  // namespace kelm::registry
