/*
 * Checks that a LockedDatabase refuses further use once an exception has passed through a holder,
 * since the data may be half changed. The next lock() then ends the process with the name its
 * caller gave, while errors returned as values leave the lock usable.
 */
#include "store/locked_database.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "store/run_store.h"

namespace kelm::store {
namespace {

std::shared_ptr<LockedDatabase> memory_db() {
  auto db = Database::open_memory();
  EXPECT_TRUE(db);
  return std::make_shared<LockedDatabase>(std::move(*db));
}

TEST(LockedDatabase, NormalReturnsAndErrorValuesLeaveTheLockUsable) {
  auto shared = memory_db();
  for (int i = 0; i < 3; ++i) {
    auto hold = shared->lock("run db lock");
    EXPECT_FALSE(hold->exec("SELECT * FROM nowhere"));
  }
  auto hold = shared->lock("gate db lock");
  EXPECT_TRUE(hold->exec("SELECT 1"));
}

TEST(LockedDatabaseDeathTest, LockWhoseHolderThrewStopsTheProcessWithTheTakersName) {
  // The threadsafe style runs the test again from its start in a child process, which rebuilds the
  // failed lock there. The parent survives each expected death and can go on to the next.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto shared = memory_db();
  try {
    auto hold = shared->lock("run db lock");
    throw std::runtime_error("failed mid-operation");
  } catch (const std::runtime_error&) {
  }
  // The gate store and the run store share the mutex under their two names.
  EXPECT_DEATH((void)shared->lock("gate db lock"), "gate db lock");
  EXPECT_DEATH((void)shared->lock("run db lock"), "run db lock");
}

TEST(LockedDatabaseDeathTest, RunStoreOnAFailedLockStopsWithRunDbLock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto shared = memory_db();
  auto store = RunStore::open(shared);
  ASSERT_TRUE(store);
  try {
    auto hold = shared->lock("gate db lock");
    throw std::runtime_error("failed mid-operation");
  } catch (const std::runtime_error&) {
  }
  // The holder threw under the gate name, yet the message carries the name the run store locks
  // with.
  EXPECT_DEATH((void)store->count_actions("desktop", "x"), "run db lock");
}

}  // namespace
}  // namespace kelm::store
