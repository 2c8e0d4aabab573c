// sync_issue_meta and the start-up backfill against a fake Linear server and
// a registry on a temporary file.
#include "bridge/issue_meta.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "bridge/linear_backfill.h"
#include "fake_tracker.h"
#include "linear/client.h"
#include "temp_dir.h"

namespace kelm::tracker_testing {
namespace {

// Joins a real registry and a real Linear client to a fake server, so each test can compare stored
// rows with the requests that were made. Members are destroyed in reverse order: the client and
// registry go before the server and the folder they use.
class IssueMetaTest : public ::testing::Test {
 protected:
  // GoogleTest's ASSERT macros return from the function and cannot be used in a constructor, hence
  // EXPECT.
  IssueMetaTest() {
    auto opened = registry::Registry::open(dir_.path() / "registry.db");
    EXPECT_TRUE(opened) << opened.error().message;
    registry_ = std::move(*opened);
    client_ = desktop::testing::linear_client_of(tracker_.server(), kApiKey);
  }

  // The lookup has two layers: the outer one reports a read error, the inner one a missing row. In
  // either case the test fails and an empty record is returned, so the caller can go on.
  registry::SessionRecord row(const std::string& id) {
    auto found = registry_->get_session(id);
    EXPECT_TRUE(found && *found) << id;
    return found && *found ? **found : registry::SessionRecord{};
  }

  // Works through a second connection while the registry keeps its own open; the registry's next
  // query on sessions then fails.
  void drop_sessions_table() {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_.path() / "registry.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE sessions", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }

  testing::TempDir dir_;
  FakeTracker tracker_;
  std::unique_ptr<registry::Registry> registry_;
  linear::LinearClientPtr client_;
};

TEST_F(IssueMetaTest, SyncWritesLabelsProjectInitiativeStateNameAndPriority) {
  tracker_.add_issue({.identifier = "ABC-1",
                      .state_name = "In Progress",
                      .state_type = "started",
                      .labels = {"bug", "ui"},
                      .priority = 2,
                      .project = "Вход",
                      .initiative = "Платформа"});
  const auto ids = seed_sessions(*registry_, {{"ABC-1"}});
  const registry::SessionRecord before = row(ids[0]);

  bridge::sync_issue_meta(*registry_, *client_, ids[0], "ABC-1");

  // Starting from the row as it was and changing the synced fields lets one comparison also catch
  // a write to some other column.
  registry::SessionRecord expected = before;
  expected.labels = {"bug", "ui"};
  expected.project_name = "Вход";
  expected.initiative = "Платформа";
  expected.linear_state = "In Progress";
  expected.priority = 2;
  EXPECT_EQ(row(ids[0]), expected);  // the five columns and nothing else
  EXPECT_EQ(tracker_.issue_ids_asked(), std::vector<std::string>{"ABC-1"});
  // The header holds the bare key, with no scheme word in front.
  EXPECT_EQ(tracker_.server().requests()[0].header("authorization"), kApiKey);
}

TEST_F(IssueMetaTest, SyncKeepsTheOldMetadataWhenThereIsNothingToWrite) {
  tracker_.add_issue({.identifier = "ABC-1", .labels = {"bug"}});
  struct Case {
    const char* name;
    std::string key;
    std::vector<ScriptedResponse> scripted;  // answered before the workspace
    std::size_t requests;
  };
  // A count of 0 means the key is turned down before anything is sent. A count of 1 means Linear
  // was asked once, gave nothing usable and was not asked again.
  const std::vector<Case> cases = {
      {"not an issue key", "https://linear.app/t/project/vhod-abc123", {}, 0},
      {"free text", "login bug", {}, 0},
      {"empty key", "", {}, 0},
      {"unknown issue", "ABC-404", {}, 1},
      {"unauthorized", "ABC-1", {ScriptedResponse::text(401, "no")}, 1},
      {"server error", "ABC-1", {ScriptedResponse::text(500, "boom")}, 1},
      {"graphql error", "ABC-1", {ScriptedResponse::json(R"({"errors":[{"message":"x"}]})")}, 1},
      {"garbage answer", "ABC-1", {ScriptedResponse::json("not json")}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ids = seed_sessions(*registry_, {{c.key}});
    const registry::SessionRecord before = row(ids[0]);
    // The server counts requests over the whole loop, so each case is measured as a difference. A
    // scripted answer is used up by its own case and does not leak into the next.
    const std::size_t asked = tracker_.server().request_count();
    for (const auto& response : c.scripted) tracker_.server().enqueue(response);

    bridge::sync_issue_meta(*registry_, *client_, ids[0], c.key);

    EXPECT_EQ(row(ids[0]), before);
    EXPECT_EQ(tracker_.server().request_count() - asked, c.requests);
  }
}

TEST_F(IssueMetaTest, SyncIgnoresAFailingRegistry) {
  tracker_.add_issue({.identifier = "ABC-1", .labels = {"bug"}});
  const auto ids = seed_sessions(*registry_, {{"ABC-1"}});
  drop_sessions_table();
  bridge::sync_issue_meta(*registry_, *client_, ids[0], "ABC-1");  // returns quietly
  // The one request shows that the fetch took place, so the missing table is met only afterwards,
  // when the result is to be stored.
  EXPECT_EQ(tracker_.server().request_count(), 1u);
}

TEST_F(IssueMetaTest, BackfillWalksNewestFirstAndSkipsArchivedAndNonIssueKeys) {
  for (const char* key : {"ABC-1", "ABC-2", "ABC-3", "ABC-4"}) {
    tracker_.add_issue({.identifier = key, .labels = {std::string("l") + key}, .priority = 3});
  }
  // Sorted by time, the rows are 600 with an empty key, 500 with a link, 400 archived, then 300,
  // 200 and 100. The first three are skipped, which leaves ABC-3, ABC-4 and ABC-1, in that order.
  const auto ids = seed_sessions(
      *registry_, {{"ABC-1", registry::Tab::kSessions, 100},
                   {"ABC-2", registry::Tab::kArchived, 400},
                   {"ABC-3", registry::Tab::kDrafts, 300},
                   {"https://linear.app/t/project/vhod-abc123", registry::Tab::kSessions, 500},
                   {"", registry::Tab::kSessions, 600},
                   {"ABC-4", registry::Tab::kSessions, 200}});

  bridge::linear_backfill(*registry_, *client_);

  EXPECT_EQ(tracker_.issue_ids_asked(), (std::vector<std::string>{"ABC-3", "ABC-4", "ABC-1"}));
  EXPECT_EQ(tracker_.server().request_count(), 3u);
  // The indexes follow the order of seeding, not of time: 0, 2 and 5 are ABC-1, ABC-3 and ABC-4. A
  // draft is synced like a running session.
  for (std::size_t i : {0u, 2u, 5u}) {
    SCOPED_TRACE(ids[i]);
    const auto synced = row(ids[i]);
    EXPECT_EQ(synced.labels, std::vector<std::string>{"l" + synced.key});
    EXPECT_EQ(synced.priority, 3);
  }
  // The archived row, the link and the empty key still carry the label "old" they were seeded
  // with.
  for (std::size_t i : {1u, 3u, 4u}) {
    SCOPED_TRACE(ids[i]);
    EXPECT_EQ(row(ids[i]).labels, std::vector<std::string>{"old"});
  }
}

TEST_F(IssueMetaTest, BackfillGoesOnPastAFailedSession) {
  tracker_.add_issue({.identifier = "ABC-1", .labels = {"a"}});
  tracker_.add_issue({.identifier = "ABC-2", .labels = {"b"}});
  const auto ids = seed_sessions(*registry_, {{"ABC-1", registry::Tab::kSessions, 100},
                                              {"ABC-2", registry::Tab::kSessions, 200}});
  // ABC-2 has the later time and is asked first, so it takes the queued refusal, and ABC-1 gets
  // the normal answer.
  tracker_.server().enqueue(ScriptedResponse::text(429, "slow down"));  // ABC-2's request

  bridge::linear_backfill(*registry_, *client_);

  EXPECT_EQ(tracker_.issue_ids_asked(), (std::vector<std::string>{"ABC-2", "ABC-1"}));
  EXPECT_EQ(row(ids[1]).labels, std::vector<std::string>{"old"});
  EXPECT_EQ(row(ids[0]).labels, std::vector<std::string>{"a"});
}

// The sessions are listed before Linear is asked, so a failed listing must lead to no request at
// all.
TEST_F(IssueMetaTest, BackfillEndsQuietlyWhenTheRegistryCannotBeListed) {
  tracker_.add_issue({.identifier = "ABC-1"});
  seed_sessions(*registry_, {{"ABC-1"}});
  drop_sessions_table();
  bridge::linear_backfill(*registry_, *client_);
  EXPECT_EQ(tracker_.server().request_count(), 0u);
}

}  // namespace
}  // namespace kelm::tracker_testing
