/*
 * Checks that cached() prepares a statement once per SQL text and lends it out through a handle,
 * whose end resets the statement for the next user.
 */
#include <gtest/gtest.h>

#include "store/sqlite.h"

namespace kelm::store {
namespace {

TEST(StatementCache, ReusesOneStatementAndResetsItAfterEachUse) {
  auto db = Database::open_memory();
  ASSERT_TRUE(db) << db.error().message;
  ASSERT_TRUE(db->exec("CREATE TABLE t (v INTEGER)"));
  // The same insert is bound and run three times, storing 1, 2 and 3; SQLite refuses to bind a
  // statement that was stepped and not reset.
  for (int64_t i = 1; i <= 3; ++i) {
    auto insert = db->cached("INSERT INTO t (v) VALUES (?1)");
    ASSERT_TRUE(insert) << insert.error().message;
    ASSERT_TRUE((*insert)->bind(1, i).run());
  }
  Statement* first = nullptr;
  for (int round = 0; round < 2; ++round) {
    auto sum = db->cached("SELECT SUM(v) FROM t");
    ASSERT_TRUE(sum);
    if (first == nullptr) first = &**sum;
    EXPECT_EQ(&**sum, first) << "the same prepared statement is handed out again";
    // Round 0 stops on the only row. Without a reset, round 1 would step past it and find no row
    // instead of the sum 6.
    auto row = (*sum)->step();
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*sum)->column_int(0), 6) << "round " << round;
  }
}

TEST(StatementCache, LeavesNoReadOpenAfterTheHandleIsGone) {
  auto db = Database::open_memory();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2)"));
  {
    // The block ends the handle's life before the DROP.
    auto select = db->cached("SELECT v FROM t");
    ASSERT_TRUE(select);
    ASSERT_TRUE((*select)->step());  // one row read, the rest left unread
  }
  // A statement still stepping would make DROP fail with "database table is locked".
  EXPECT_TRUE(db->exec("DROP TABLE t"));
}

TEST(StatementCache, ReportsPrepareErrorsWithSqliteText) {
  auto db = Database::open_memory();
  ASSERT_TRUE(db);
  auto bad = db->cached("SELECT * FROM nowhere");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "no such table: nowhere");
}

}  // namespace
}  // namespace kelm::store
