#include "store/core_db.h"

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"

namespace kelm::store {
namespace {

// The settings every core.db connection runs with: the write-ahead log (other
// processes read the file while the engine writes), no sync per commit, and
// SQLite's own checkpoint after commits replaced by the background one,
// whose brief locks a commit waits out.
TEST(CoreDb, OpensWithItsPragmas) {
  kelm::testing::TempDir dir;
  auto db = open_core_db(dir / "core.db");
  ASSERT_TRUE(db) << db.error().message;
  struct Case {
    const char* pragma;
    std::string expected;
  };
  for (const Case& c : {Case{"journal_mode", "wal"}, Case{"synchronous", "1"},
                        Case{"wal_autocheckpoint", "0"}, Case{"busy_timeout", "5000"}}) {
    SCOPED_TRACE(c.pragma);
    auto query = db->prepare(std::string("PRAGMA ") + c.pragma);
    ASSERT_TRUE(query) << query.error().message;
    auto row = query->step();
    ASSERT_TRUE(row && *row);
    EXPECT_EQ(query->column_text(0), c.expected);
  }
}

}  // namespace
}  // namespace kelm::store
