#pragma once
// A RunStore on a fresh core.db in a temporary folder, opened the way
// start-up opens it, with a raw handle for checks the store has no query for.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "store/core_db.h"
#include "store/run_store.h"
#include "temp_dir.h"

namespace kelm::store {

class RunStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }

  void reopen() {
    auto db = open_core_db(dir_ / "core.db");
    ASSERT_TRUE(db) << db.error().message;
    connection_ = std::make_shared<LockedDatabase>(std::move(*db));
    auto store = RunStore::open(connection_);
    ASSERT_TRUE(store) << store.error().message;
    store_ = std::make_unique<RunStore>(std::move(*store));
  }

  // Runs raw SQL on the shared connection, as a damaged or older file would.
  void exec(const std::string& sql) {
    auto hold = connection_->lock("test");
    auto done = hold->exec(sql);
    ASSERT_TRUE(done) << done.error().message;
  }

  std::vector<std::string> keys_of(const std::vector<StreamEventRow>& rows) {
    std::vector<std::string> keys;
    for (const auto& row : rows) keys.push_back(row.session_key);
    return keys;
  }

  testing::TempDir dir_;
  std::shared_ptr<LockedDatabase> connection_;
  std::unique_ptr<RunStore> store_;
};

}  // namespace kelm::store
