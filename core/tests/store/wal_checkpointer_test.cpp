#include "store/wal_checkpointer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "poll_until.h"
#include "temp_dir.h"

namespace kelm::store {
namespace {

// Pages reach the database file itself only by a checkpoint; until then
// they live in the write-ahead log, so the file's size tells whether one ran.
class WalCheckpointerTest : public ::testing::Test {
 protected:
  Database open_writer(WalCheckpointer::Limits limits) {
    auto db = Database::open(file_);
    EXPECT_TRUE(db) << db.error().message;
    EXPECT_TRUE(
        db->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                 "CREATE TABLE t (v TEXT)"));
    auto attached = WalCheckpointer::attach(*db, file_, limits);
    EXPECT_TRUE(attached) << (attached ? "" : attached.error().message);
    return std::move(*db);
  }

  // One commit per row of 2 KiB: a page or more of log each.
  void write_rows(Database& db, int rows) {
    for (int i = 0; i < rows; ++i) {
      ASSERT_TRUE(db.exec("INSERT INTO t VALUES (printf('%.2048c', 'x'))"));
    }
  }

  std::uintmax_t file_size() const { return std::filesystem::file_size(file_); }

  testing::TempDir dir_;
  std::filesystem::path file_ = dir_ / "core.db";
};

TEST_F(WalCheckpointerTest, BelowTheWakePointTheLogKeepsThePages) {
  Database db = open_writer({.wake_pages = 1000, .inline_pages = 16000});
  const auto before = file_size();
  write_rows(db, 100);
  EXPECT_EQ(file_size(), before) << "no checkpoint, not even SQLite's own";
  auto count = db.prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(count && count->step());
  EXPECT_EQ(count->column_int(0), 100);
}

TEST_F(WalCheckpointerTest, TheThreadCheckpointsOnceTheLogReachesTheWakePoint) {
  Database db = open_writer({.wake_pages = 20, .inline_pages = 1'000'000});
  write_rows(db, 100);
  EXPECT_TRUE(
      testing::poll_until([&] { return file_size() > 100 * 2048; }, std::chrono::seconds(20)))
      << "the rows never reached the database file";
}

TEST_F(WalCheckpointerTest, AtTheInlineLimitTheWriterCheckpointsAtOnce) {
  Database db = open_writer({.wake_pages = 1'000'000, .inline_pages = 20});
  write_rows(db, 100);
  // No waiting: the writer's own commit copied the log back.
  EXPECT_GT(file_size(), 50u * 2048);
}

// The writer goes first and takes the thread with it; rows written before
// stay readable by a new connection.
TEST_F(WalCheckpointerTest, ClosingTheWriterEndsTheThreadAndKeepsTheRows) {
  {
    Database db = open_writer({.wake_pages = 20, .inline_pages = 1'000'000});
    write_rows(db, 30);
  }
  auto reader = Database::open(file_);
  ASSERT_TRUE(reader);
  auto count = reader->prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(count && count->step());
  EXPECT_EQ(count->column_int(0), 30);
}

}  // namespace
}  // namespace kelm::store
