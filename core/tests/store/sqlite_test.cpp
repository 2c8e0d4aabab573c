/*
 * Checks the thin layer over SQLite: values survive binding and reading, and error texts arrive as
 * SQLite words them.
 */
#include "store/sqlite.h"

#include <gtest/gtest.h>

namespace kelm::store {
namespace {

TEST(Sqlite, RoundTripsValuesAndReadsColumnsByName) {
  auto db = Database::open_memory();
  ASSERT_TRUE(db) << db.error().message;
  ASSERT_TRUE(db->exec("CREATE TABLE t (a INTEGER, b TEXT, c TEXT)"));
  auto ins = db->prepare("INSERT INTO t (a, b, c) VALUES (?1, ?2, ?3)");
  ASSERT_TRUE(ins);
  // The length is given because the text holds a NUL. As é takes two bytes in UTF-8, seven bytes
  // reach just through the NUL and leave out the x.
  ASSERT_TRUE(ins->bind(1, int64_t{42}).bind(2, std::string("héllo\0x", 7)).bind(3, std::nullopt).run());
  // The columns are selected in reverse, so "a" must resolve to index 2 and not to its place in
  // the table.
  auto sel = db->prepare("SELECT c, b, a FROM t");
  ASSERT_TRUE(sel);
  auto row = sel->step();
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(sel->column_int(sel->column_index("a")), 42);
  EXPECT_EQ(sel->column_text(sel->column_index("b")), std::string("héllo\0x", 7));
  EXPECT_FALSE(sel->column_optional_text(sel->column_index("c")).has_value());
  EXPECT_EQ(sel->column_index("missing"), -1);
}

TEST(Sqlite, ReportsSqliteErrorTextUnchanged) {
  auto db = Database::open_memory();
  ASSERT_TRUE(db);
  auto bad = db->prepare("SELECT * FROM nowhere");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "no such table: nowhere");
  ASSERT_TRUE(db->exec("CREATE TABLE u (k TEXT PRIMARY KEY)"));
  ASSERT_TRUE(db->exec("INSERT INTO u VALUES ('x')"));
  auto dup = db->exec("INSERT INTO u VALUES ('x')");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "UNIQUE constraint failed: u.k");
}

}  // namespace
}  // namespace kelm::store
