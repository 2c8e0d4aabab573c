/*
 * Checks the SQLite gate store against a database file in a temporary directory: inserting,
 * resolving, listing and looking up gates. SetUp opens the store for each test, and reopen drops
 * it and opens the same file again, so what follows is read back from the database. Where the
 * store has no query, row reads the gates table through the store's own connection, under its
 * lock. The last test puts a run store on that connection and drives both stores from several
 * threads.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gate/store.h"
#include "store/run_store.h"
#include "temp_dir.h"

namespace kelm::gate {
namespace {

class GateStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }

  // Releases the old store before opening the file again. The ASSERT needs a function that returns
  // void, so a failed open is reported through gtest and not by a return value.
  void reopen() {
    gates_.reset();
    auto opened = SqliteGateStore::open(dir_ / "core.db");
    ASSERT_TRUE(opened) << opened.error().message;
    gates_ = *opened;
  }

  // The id 0 is a placeholder: insert returns the real one, and a test that compares whole
  // requests must fill it in first. The fixed request time keeps such comparisons exact.
  GateRequest request(std::string tool_use_id, nlohmann::json input = {{"command", "ls"}}) {
    return GateRequest{0, "s-1", std::move(tool_use_id), "Bash", std::move(input), 1'700'000'000};
  }

  // One row of the gates table as text, for what the store has no query for.
  struct Row {
    std::string status;
    std::optional<std::string> message;
    std::optional<std::string> resolved_by;
    std::optional<std::int64_t> resolved_at;
    std::string input_json;
  };
  // The lock is held until the function returns, so the statement and its column reads are all
  // covered by it. Only EXPECT can be used here, since ASSERT does not compile in a function that
  // returns a value.
  Row row(const std::string& tool_use_id) {
    auto hold = gates_->connection()->lock("test");
    auto select = hold->prepare(
        "SELECT status, decision_message, resolved_by, resolved_at, input_json FROM gates "
        "WHERE tool_use_id = ?1");
    EXPECT_TRUE(select);
    // An error and a finished query without a row are different results of step; both fail here.
    auto found = select->bind(1, tool_use_id).step();
    EXPECT_TRUE(found && *found) << tool_use_id;
    return Row{select->column_text(0), select->column_optional_text(1),
               select->column_optional_text(2), select->column_optional_int(3),
               select->column_text(4)};
  }

  // Declared before gates_, so it is destroyed after it: the fixture lets go of the store while
  // the directory object still exists.
  kelm::testing::TempDir dir_;
  std::shared_ptr<SqliteGateStore> gates_;
};

TEST_F(GateStoreTest, InsertStoresAPendingGateWithCompactSortedInput) {
  // The keys are given as z, command, a. The JSON library keeps object keys sorted, so the stored
  // text starts with a, and it has no spaces.
  auto id = gates_->insert(request("t-1", {{"z", 1}, {"command", "touch x"}, {"a", {1, 2}}}));
  ASSERT_TRUE(id) << id.error().message;
  Row stored = row("t-1");
  EXPECT_EQ(stored.status, "pending");
  EXPECT_EQ(stored.input_json, R"({"a":[1,2],"command":"touch x","z":1})");
  EXPECT_FALSE(stored.resolved_at.has_value());
  auto found = gates_->id_of("t-1");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::optional<std::int64_t>(*id));
}

TEST_F(GateStoreTest, SecondInsertOfAToolUseKeepsTheFirstRowAndItsDecision) {
  auto first = gates_->insert(request("t-1"));
  ASSERT_TRUE(first);
  ASSERT_TRUE(gates_->resolve("t-1", Allow{}, "operator"));
  // The same tool use with another input succeeds and returns the first id, but neither the stored
  // input nor the decision changes.
  auto again = gates_->insert(request("t-1", {{"command", "rm -rf /"}}));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, *first);
  Row stored = row("t-1");
  EXPECT_EQ(stored.status, "allowed");
  EXPECT_EQ(stored.input_json, R"({"command":"ls"})");
}

TEST_F(GateStoreTest, ResolveRecordsTheDecisionOnceAndTheFirstOneStands) {
  ASSERT_TRUE(gates_->insert(request("t-allow")));
  ASSERT_TRUE(gates_->insert(request("t-deny")));
  // Taken before resolving, so that resolved_at can be bounded from below; the upper bound further
  // down allows one second of slack.
  const std::int64_t before = std::time(nullptr);

  // An allowance may carry a replacement input. It leaves decision_message NULL, unlike a denial,
  // whose text is stored there.
  auto allowed = gates_->resolve("t-allow", Allow{nlohmann::json{{"command", "pwd"}}}, "auto");
  ASSERT_TRUE(allowed) << allowed.error().message;
  EXPECT_TRUE(*allowed);
  auto denied = gates_->resolve("t-deny", Deny{"нельзя"}, "operator");
  ASSERT_TRUE(denied);
  EXPECT_TRUE(*denied);

  Row a = row("t-allow");
  EXPECT_EQ(a.status, "allowed");
  EXPECT_FALSE(a.message.has_value());
  EXPECT_EQ(a.resolved_by, "auto");
  ASSERT_TRUE(a.resolved_at.has_value());
  EXPECT_GE(*a.resolved_at, before);
  EXPECT_LE(*a.resolved_at, std::time(nullptr) + 1);
  Row d = row("t-deny");
  EXPECT_EQ(d.status, "denied");
  EXPECT_EQ(d.message, "нельзя");
  EXPECT_EQ(d.resolved_by, "operator");

  // A late decision is not an error: the call succeeds with false and the row keeps its status and
  // resolver. An unknown tool use gives the same false.
  auto second = gates_->resolve("t-allow", Deny{"too late"}, "deleted");
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  EXPECT_EQ(row("t-allow").status, "allowed");
  EXPECT_EQ(row("t-allow").resolved_by, "auto");
  auto unknown = gates_->resolve("t-none", Allow{}, "operator");
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(*unknown);
}

TEST_F(GateStoreTest, ListPendingGivesUnresolvedGatesInIdOrderAcrossReopening) {
  for (const char* id : {"t-1", "t-2", "t-3", "t-4"}) ASSERT_TRUE(gates_->insert(request(id)));
  ASSERT_TRUE(gates_->resolve("t-2", Deny{"no"}, "operator"));
  reopen();
  auto pending = gates_->list_pending();
  ASSERT_TRUE(pending) << pending.error().message;
  std::vector<std::string> ids;
  // Starting at 0 also requires the first id to be positive.
  std::int64_t last_id = 0;
  for (const auto& gate : *pending) {
    ids.push_back(gate.tool_use_id);
    EXPECT_GT(gate.id, last_id);
    last_id = gate.id;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"t-1", "t-3", "t-4"}));
  // Only the id is copied from the result, so the comparison covers the other fields after their
  // trip through the database.
  GateRequest expected = request("t-1");
  expected.id = (*pending)[0].id;
  EXPECT_EQ((*pending)[0], expected);
}

TEST_F(GateStoreTest, StoredInputThatIsNotJsonReadsAsNull) {
  {
    // The inner block ends the hold on the connection before list_pending is called.
    auto hold = gates_->connection()->lock("test");
    // No status is given, so the row counts as pending only through the column's default.
    ASSERT_TRUE(hold->exec(
        "INSERT INTO gates (session_key, tool_use_id, tool_name, input_json, requested_at) "
        "VALUES ('s-1', 't-bad', 'Bash', '{not json', 5)"));
  }
  auto pending = gates_->list_pending();
  ASSERT_TRUE(pending) << pending.error().message;
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_TRUE((*pending)[0].input.is_null());
  EXPECT_EQ((*pending)[0].requested_at, 5);
}

TEST_F(GateStoreTest, ListPendingFailsWholeOnOneUnreadableRow) {
  ASSERT_TRUE(gates_->insert(request("t-1")));
  {
    auto hold = gates_->connection()->lock("test");
    // SQLite keeps text that is not a number as TEXT even in an INTEGER column, so the row goes in
    // and fails only when read.
    ASSERT_TRUE(hold->exec(
        "INSERT INTO gates (session_key, tool_use_id, tool_name, input_json, requested_at) "
        "VALUES ('s-1', 't-2', 'Bash', '{}', 'yesterday')"));
  }
  auto pending = gates_->list_pending();
  ASSERT_FALSE(pending);
  // The index counts the selected columns from 0, so reordering them in the query changes this
  // message.
  EXPECT_EQ(pending.error().message, "invalid column type TEXT at index 5 (expected INTEGER)");
}

TEST_F(GateStoreTest, IdOfAnUnknownToolUseIsEmptyNotAnError) {
  auto found = gates_->id_of("t-none");
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_FALSE(found->has_value());
}

// The gate store and the run store work on one connection; the shared lock
// keeps their operations from overlapping whichever threads call them.
TEST_F(GateStoreTest, GateAndRunOperationsFromManyThreadsShareOneConnection) {
  auto runs = store::RunStore::open(gates_->connection());
  ASSERT_TRUE(runs) << runs.error().message;
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  {
    // Leaving the block joins the threads, so the checks below see the finished work: 4 * 200 =
    // 800 events and no pending gate.
    std::vector<std::jthread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          std::string id = "t-" + std::to_string(t) + "-" + std::to_string(i);
          EXPECT_TRUE(gates_->insert(request(id)));
          EXPECT_TRUE(
              runs->append_stream_event(store::kDesktopRunId, "s-" + std::to_string(t), "{}"));
          EXPECT_TRUE(gates_->resolve(id, Allow{}, "auto"));
        }
      });
    }
  }
  auto events = runs->list_stream_events(std::nullopt);
  ASSERT_TRUE(events);
  EXPECT_EQ(events->size(), static_cast<size_t>(kThreads * kEach));
  auto pending = gates_->list_pending();
  ASSERT_TRUE(pending);
  EXPECT_TRUE(pending->empty());
}

}  // namespace
}  // namespace kelm::gate
