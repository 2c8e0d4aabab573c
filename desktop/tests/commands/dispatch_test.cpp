// The command surface end to end: the real start-up in the headless harness.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "harness_client.h"
#include "temp_dir.h"

namespace kelm {
namespace {

using nlohmann::json;
using testing::HarnessAnswer;
using testing::HarnessClient;

// Starts the whole application afresh for each test in a directory of its own. The directory is
// declared before the harness because the harness is built from its path and must be gone before
// the directory is. A constructor cannot use ASSERT, so each test checks setup_ok() first.
class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() : harness_(testing::HarnessOptions{dir_.path() / "data", KELM_FAKE_CLAUDE, {}, {}}) {}
  testing::TempDir dir_;
  HarnessClient harness_;
};

TEST_F(DispatchTest, NamesMatchExactly) {
  ASSERT_TRUE(harness_.setup_ok()) << harness_.setup_error();
  EXPECT_EQ(harness_.call("core_version").value, json("0.0.0"));
  // Differences in case and stray spaces are not forgiven: a near miss is answered as an unknown
  // command.
  for (const char* near : {"Core_version", " core_version", "core_version ", "CORE_VERSION"}) {
    SCOPED_TRACE(near);
    auto answer = harness_.call(near);
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.error.find("not found"), std::string::npos) << answer.error;
  }
}

TEST_F(DispatchTest, ArgumentErrorsNameTheCommandKeyAndRecord) {
  ASSERT_TRUE(harness_.setup_ok()) << harness_.setup_error();
  struct Case {
    const char* name;
    json view;
    const char* expected;  // part of the error text
  };
  // Numbers are not coerced: 1.5 is not cut to 1 and "1" is not parsed. An array is a valid form
  // of the record, but six values are one more than its five fields.
  const Case cases[] = {
      {"missing id", json{{"name", "n"}}, "missing field `id`"},
      {"fraction position", json{{"id", "v"}, {"name", "n"}, {"position", 1.5}}, "expected i64"},
      {"string position", json{{"id", "v"}, {"name", "n"}, {"position", "1"}}, "expected i64"},
      {"six values", json::array({"v", "n", "d", "f", 1, 2}), "struct ViewDef with 5 elements"},
      {"scalar", json("v"), "expected struct ViewDef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = harness_.call("save_view", {{"view", c.view}});
    ASSERT_FALSE(answer.ok);
    EXPECT_NE(answer.error.find(c.expected), std::string::npos) << answer.error;
    EXPECT_NE(answer.error.find("save_view"), std::string::npos) << answer.error;
  }
  // A rejected record must leave no partial row behind.
  EXPECT_EQ(harness_.call("list_views").value, json::array());  // nothing stored

  auto missing_key = harness_.call("delete_view", json::object());
  ASSERT_FALSE(missing_key.ok);
  EXPECT_NE(missing_key.error.find("id"), std::string::npos);
}

TEST_F(DispatchTest, ViewsAreOrderedByPositionThenNameAndDisplayTextsStayUnparsed) {
  ASSERT_TRUE(harness_.setup_ok()) << harness_.setup_error();
  ASSERT_TRUE(harness_.call("save_view", {{"view", {{"id", "b"}, {"name", "Beta"}, {"position", 1}}}}).ok);
  // In the array form values fill the fields by place, here id and name. The rest take their
  // defaults, so position is 0 and this view sorts ahead of the two at position 1.
  ASSERT_TRUE(harness_.call("save_view", {{"view", json::array({"a", "Alpha"})}}).ok);
  // The unknown member is ignored, not refused. This view ties with Beta at position 1 and is
  // saved later, so only the name can put it second in the list.
  ASSERT_TRUE(harness_.call("save_view", {{"view", {{"id", "c"}, {"name", "Aardvark"}, {"position", 1},
                                                    {"extra", true}}}})
                  .ok);
  auto views = harness_.call("list_views").value;
  ASSERT_EQ(views.size(), 3u);
  // The keys are alphabetical because the plain json type sorts them, whatever order the
  // application sent.
  EXPECT_EQ(views[0].dump(), R"({"description":"","filters":"","id":"a","name":"Alpha","position":0})");
  EXPECT_EQ(views[1]["id"], "c");
  EXPECT_EQ(views[2]["id"], "b");

  // A view without a saved display answers successfully with null, not with an error.
  EXPECT_EQ(harness_.call("get_view_display", {{"viewId", "a"}}).value, json(nullptr));
  // The config is deliberately broken JSON: it must come back as the same string, which shows that
  // neither saving nor loading parses it.
  ASSERT_TRUE(harness_.call("save_view_display", {{"viewId", "a"}, {"config", "{not json"}}).ok);
  EXPECT_EQ(harness_.call("get_view_display", {{"viewId", "a"}}).value, json("{not json"));
}

TEST_F(DispatchTest, SnapshotKeepsItsKeyOrder) {
  ASSERT_TRUE(harness_.setup_ok()) << harness_.setup_error();
  // The bridge's first pass may send the channel's initial value (seq 0)
  // before the loop's first publication; wait for the loop's own.
  auto snapshot = harness_.wait_event("kelm://snapshot", [](const json& s) { return s["seq"] >= 1; });
  ASSERT_TRUE(snapshot.has_value());
  auto answer = harness_.call("snapshot_now");
  ASSERT_TRUE(answer.ok);
  // The raw line is searched because parsing it into the plain json type would sort the keys and
  // hide their order. The check is split in two around the seq number, which depends on how often
  // the loop has published.
  EXPECT_NE(answer.raw_line.find(R"("value":{"run_id":"desktop","seq":)"), std::string::npos);
  EXPECT_NE(answer.raw_line.find(R"("sessions":[],"pending":[],"waiting":0,"credit":{"used":0,"total":1000000,)"
                                 R"("limited":false,"limited_until":null,"reset_hint":null}})"),
            std::string::npos)
      << answer.raw_line;
}

// Manages its own harness runs instead of using the fixture, because the database has to be
// altered both between two runs and during one.
TEST(DispatchDatabase, ADatabaseErrorReachesThePageAsSqliteText) {
  testing::TempDir dir;
  {
    // This run exists only to create registry.db; its scope ends before the file is opened
    // directly.
    HarnessClient first(testing::HarnessOptions{dir.path(), KELM_FAKE_CLAUDE, {}, {}});
    ASSERT_TRUE(first.setup_ok()) << first.setup_error();
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "registry.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE view_display", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  // Start-up recreates missing tables, so break it after start instead.
  HarnessClient harness(testing::HarnessOptions{dir.path(), KELM_FAKE_CLAUDE, {}, {}});
  ASSERT_TRUE(harness.setup_ok()) << harness.setup_error();
  ASSERT_EQ(sqlite3_open((dir.path() / "registry.db").c_str(), &db), SQLITE_OK);
  // DROP TABLE without IF EXISTS fails on a missing table, so success here also proves that the
  // second start put the table back. The running harness meets the changed schema on its next
  // query.
  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE view_display", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  auto answer = harness.call("get_view_display", {{"viewId", "a"}});
  ASSERT_FALSE(answer.ok);
  // The whole text is compared, so a prefix or wrapper added on the way to the page would fail
  // here.
  EXPECT_EQ(answer.error, "no such table: view_display");
}

}  // namespace
}  // namespace kelm

namespace kelm {
namespace {

// Every command of the table has a body once start-up has run: none answers
// the dispatcher's own "not available" text.
TEST(DispatchTable, EveryCommandHasABody) {
  testing::TempDir dir;
  testing::HarnessClient harness(testing::HarnessOptions{dir.path(), KELM_FAKE_CLAUDE, {}, {}});
  ASSERT_TRUE(harness.setup_ok()) << harness.setup_error();
  // This list is kept by hand. A command added to the table must be added here too and the count
  // below raised, or its body goes unchecked.
  const char* names[] = {
      "list_sessions", "list_views", "save_view", "delete_view", "get_view_display",
      "save_view_display", "snapshot_now", "core_version", "list_dirs", "workspace_files",
      "open_external", "toggle_archive", "rename_session", "session_events", "create_draft",
      "set_session_target", "send_input", "resolve_gate", "stop_session", "delete_session",
      "resume_session", "set_autonomy", "list_bg_processes", "kill_bg_process",
      "start_plan_session", "start_method_session", "approve_exit_plan_mode", "linear_tree",
      "linear_project_issues", "linear_lookup_issue", "handoff_save", "handoff_list",
      "handoff_resume", "secret_get", "secret_set", "secret_delete", "dravo_loopback_authorize",
      "dravo_cancel_loopback"};
  // Catches a name dropped from the list by accident, which the loop alone would pass over in
  // silence.
  ASSERT_EQ(std::size(names), 38u);
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // An empty argument object: bodies fail on their first missing key, or
    // succeed; neither is the missing-body text.
    auto answer = harness.call(name, json::object());
    EXPECT_EQ(answer.error.find("is not available"), std::string::npos) << answer.error;
  }
}

}  // namespace
}  // namespace kelm
