/*
 * Checks how upsert_tab picks the row to write within a run: by session id if there is one, then
 * by repo, and otherwise by inserting. Each test writes tabs through the store and reads them back
 * with load_run, which returns them by repo. The rest covers separation between runs, rollback
 * after a failed write, and the round trip of a full record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_store_fixture.h"

namespace kelm::store {
namespace {

// Sets the three fields the cases vary and gives issue and updated_at fixed values; the others
// keep their defaults.
TabRecord tab(std::string repo, std::string session_id, std::string state) {
  TabRecord record;
  record.repo = std::move(repo);
  record.session_id = std::move(session_id);
  record.state = std::move(state);
  record.issue = "ISS-1";
  record.updated_at = "1700000000";
  return record;
}

struct UpsertCase {
  const char* name;
  std::vector<TabRecord> before;  // written first, in order, to run "r"
  TabRecord write;
  // The tabs of run "r" afterwards as (repo, session_id, state), by repo.
  std::vector<std::vector<std::string>> after;
};

// Reduces the tabs to the fields the cases compare and keeps the order load_run gave, so the
// expected rows must be listed by repo.
std::vector<std::vector<std::string>> summary(const RunState& state) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& t : state.tabs) rows.push_back({t.repo, t.session_id, t.state});
  return rows;
}

// With api/sid-1 stored, writing web/sid-1 finds the row by its id and renames it, leaving one
// row. Writing web/sid-2 over a web row without an id finds nothing by id, falls back to the repo
// and fills the id in. An empty id must skip the first lookup, or writing "web" would rename the
// "api" row that has no id yet.
TEST_F(RunStoreTest, UpsertTabFindsTheRowBySessionIdThenByRepo) {
  const UpsertCase cases[] = {
      {"new repo without session id inserts",
       {},
       tab("web", "", "queued"),
       {{"web", "", "queued"}}},
      {"same repo without session id updates in place",
       {tab("web", "", "queued")},
       tab("web", "", "starting"),
       {{"web", "", "starting"}}},
      {"empty session id never matches other rows with an empty id",
       {tab("api", "", "queued")},
       tab("web", "", "queued"),
       {{"api", "", "queued"}, {"web", "", "queued"}}},
      {"known session id moves the row to the new repo",
       {tab("api", "sid-1", "running")},
       tab("web", "sid-1", "idle"),
       {{"web", "sid-1", "idle"}}},
      {"unknown session id updates by repo and takes the id",
       {tab("web", "", "starting")},
       tab("web", "sid-2", "running"),
       {{"web", "sid-2", "running"}}},
      {"unknown session id on a new repo inserts",
       {tab("api", "sid-1", "running")},
       tab("web", "sid-2", "running"),
       {{"api", "sid-1", "running"}, {"web", "sid-2", "running"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows left from the previous case could match by id or repo and change which path the write
    // takes.
    exec("DELETE FROM tabs");
    for (const auto& t : c.before) ASSERT_TRUE(store_->upsert_tab("r", t));
    auto written = store_->upsert_tab("r", c.write);
    ASSERT_TRUE(written) << written.error().message;
    auto state = store_->load_run("r");
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_EQ(summary(*state), c.after);
  }
}

// The session id lookup must stay inside the run: a match across runs would have moved the "api"
// row of "other" instead of adding one to "r".
TEST_F(RunStoreTest, UpsertTabKeepsOtherRunsApart) {
  ASSERT_TRUE(store_->upsert_tab("other", tab("api", "sid-1", "running")));
  ASSERT_TRUE(store_->upsert_tab("r", tab("web", "sid-1", "idle")));
  auto other = store_->load_run("other");
  ASSERT_TRUE(other);
  EXPECT_EQ(summary(*other), (std::vector<std::vector<std::string>>{{"api", "sid-1", "running"}}));
}

TEST_F(RunStoreTest, FailedUpsertTabRollsBackAndLeavesTheStoreUsable) {
  ASSERT_TRUE(store_->upsert_tab("r", tab("api", "sid-1", "running")));
  ASSERT_TRUE(store_->upsert_tab("r", tab("web", "sid-2", "running")));
  // Moving sid-1 onto the repo that sid-2 holds breaks the primary key.
  auto clash = store_->upsert_tab("r", tab("web", "sid-1", "idle"));
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().message, "UNIQUE constraint failed: tabs.run_id, tabs.repo");
  // An open transaction would make this fail with "cannot start a transaction
  // within a transaction".
  auto next = store_->upsert_tab("r", tab("cli", "", "queued"));
  ASSERT_TRUE(next) << next.error().message;
  // Both rows from before the clash are unchanged: sid-1 is still on "api" and running, not idle,
  // and "web" still belongs to sid-2.
  auto state = store_->load_run("r");
  ASSERT_TRUE(state);
  EXPECT_EQ(summary(*state),
            (std::vector<std::vector<std::string>>{
                {"api", "sid-1", "running"}, {"cli", "", "queued"}, {"web", "sid-2", "running"}}));
}

TEST_F(RunStoreTest, UpsertTabStoresEveryField) {
  // Every field has a value of its own, so two columns swapped in the write or the read would make
  // the records differ.
  TabRecord full{"web", "prod", "sid", "ISS-9", "waiting_gate", "hash", 42, "1700000123"};
  ASSERT_TRUE(store_->upsert_tab("r", full));
  auto state = store_->load_run("r");
  ASSERT_TRUE(state);
  ASSERT_EQ(state->tabs.size(), 1u);
  EXPECT_EQ(state->tabs[0], full);
}

}  // namespace
}  // namespace kelm::store
