// Opening files that older versions wrote, and the reset after a restart.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "registry_fixture.h"

namespace kelm::registry::testing {
namespace {

// The sessions table before the later columns existed.
constexpr const char* kOldSchema = R"sql(
CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL DEFAULT '',
  kind TEXT NOT NULL DEFAULT 'Issue',
  key TEXT NOT NULL DEFAULT '',
  repos TEXT NOT NULL DEFAULT '',
  autonomy TEXT NOT NULL DEFAULT 'safe',
  model TEXT NOT NULL DEFAULT 'opus',
  phase TEXT NOT NULL DEFAULT 'plan',
  status_word TEXT NOT NULL DEFAULT 'draft',
  prev_status_word TEXT NOT NULL DEFAULT '',
  status_text TEXT NOT NULL DEFAULT '',
  tab TEXT NOT NULL DEFAULT 'drafts',
  created_at INTEGER NOT NULL DEFAULT 0,
  last_activity INTEGER NOT NULL DEFAULT 0
);
INSERT INTO sessions VALUES
  ('s-1-1', 'Старая', 'Project', 'DRAVO-7', 'api,web', 'all', 'sonnet', 'exec', 'paused',
   'draft', 'остановлено', 'sessions', 100, 200),
  ('s-2-2', 'Archived one', 'Adhoc', '', '', 'off', 'opus', 'plan', 'archived', 'paused', '',
   'archived', 50, 300);
)sql";

// Lists the columns in table order. A failed step and the end of the rows both end the loop, but
// only the failure is recorded against the test.
std::vector<std::string> column_names(store::Database& db) {
  auto statement = db.prepare("SELECT name FROM pragma_table_info('sessions') ORDER BY cid");
  EXPECT_TRUE(statement);
  std::vector<std::string> names;
  while (true) {
    auto row = statement->step();
    EXPECT_TRUE(row);
    if (!row || !*row) return names;
    names.push_back(statement->column_text(0));
  }
}

// The file is given the 14-column table before the registry sees it, so open() has to add the
// other 8 columns in place and keep both rows.
TEST_F(RegistryTest, OldFileGainsLaterColumnsAndReadsByName) {
  exec(kOldSchema);
  Registry& registry = open();

  auto db = raw();
  // Added columns land at the end, so claude_session_id follows last_activity here, while
  // SessionRecord declares it before tab. Reading or writing by position would therefore put
  // values into the wrong fields, which is why the registry has to go by column name.
  EXPECT_EQ(column_names(db),
            (std::vector<std::string>{
                "id",          "title",        "kind",       "key",           "repos",
                "autonomy",    "model",        "phase",      "status_word",   "prev_status_word",
                "status_text", "tab",          "created_at", "last_activity", "claude_session_id",
                "labels",      "project_name", "initiative", "linear_state",  "priority",
                "workdir",     "session_type"}));

  // The fields left unset here are the later ones; the comparison demands that the added columns
  // read as a record's defaults for rows written without them.
  SessionRecord expected;
  expected.id = "s-1-1";
  expected.title = "Старая";
  expected.kind = "Project";
  expected.key = "DRAVO-7";
  expected.repos = {"api", "web"};
  expected.autonomy = "all";
  expected.model = "sonnet";
  expected.phase = "exec";
  expected.status_word = "paused";
  expected.prev_status_word = "draft";
  expected.status_text = "остановлено";
  expected.tab = Tab::kSessions;
  expected.created_at = 100;
  expected.last_activity = 200;
  EXPECT_EQ(must_get("s-1-1"), expected);

  auto all = registry.list_sessions();
  ASSERT_TRUE(all) << all.error().message;
  ASSERT_EQ(all->size(), 2u);
  // s-2-2 comes first because its last activity is 300 against 200, although it was created
  // earlier.
  EXPECT_EQ((*all)[0].id, "s-2-2");
  EXPECT_EQ((*all)[0].tab, Tab::kArchived);
  EXPECT_EQ((*all)[0].session_type, "task");
  EXPECT_EQ((*all)[1], expected);

  // Writes go to the right columns of the upgraded layout too.
  expected.claude_session_id = "agent-1";
  expected.labels = {"bug"};
  expected.priority = 2;
  expected.workdir = "/w";
  expected.session_type = "hunt";
  ASSERT_TRUE(registry.upsert_session(expected));
  EXPECT_EQ(must_get("s-1-1"), expected);
}

// The first open() adds session_type, which the UPDATE statements need. The second one rewrites
// quick to regular, and only on an exact match: quickly has to survive.
TEST_F(RegistryTest, QuickSessionTypeReadsRegularAfterNextStart) {
  exec(kOldSchema);
  open();
  exec("UPDATE sessions SET session_type = 'quick' WHERE id = 's-1-1'");
  exec("UPDATE sessions SET session_type = 'quickly' WHERE id = 's-2-2'");
  open();
  EXPECT_EQ(must_get("s-1-1").session_type, "regular");
  EXPECT_EQ(must_get("s-2-2").session_type, "quickly");
}

TEST_F(RegistryTest, ReopeningAFreshFileKeepsItsRows) {
  Registry& first = open();
  auto made = first.create_session("t", "Issue", "K-1", {"r"}, "", "");
  ASSERT_TRUE(made) << made.error().message;
  ASSERT_TRUE(first.save_view({"v", "n", "", "[]", 1}));
  // This open() destroys the registry that first refers to, so first must not be used from here
  // on. The row in made is a value of its own and stays usable.
  Registry& second = open();
  EXPECT_EQ(must_get(made->id), *made);
  auto views = second.list_views();
  ASSERT_TRUE(views);
  EXPECT_EQ(views->size(), 1u);
}

// Opening is what performs the reset: rows are written through one registry, and the next open()
// on the same file pauses those whose status means work was under way. The match is on the exact
// word, so Executing with a capital stays as it is.
TEST_F(RegistryTest, RestartPausesInterruptedSessionsOnly) {
  struct Case {
    const char* word;
    bool interrupted;
  };
  const std::vector<Case> cases = {
      {"executing", true},       {"planning", true},   {"waiting_approval", true},
      {"ready_for_input", true}, {"draft", false},     {"paused", false},
      {"archived", false},       {"completed", false}, {"Executing", false},
  };
  Registry& registry = open();
  for (size_t i = 0; i < cases.size(); ++i) {
    SessionRecord r;
    r.id = "s-" + std::to_string(i);
    r.status_word = cases[i].word;
    // The reset must leave this marker alone, unlike archiving, which saves the old status here.
    r.prev_status_word = "before";
    r.status_text = "как было";
    r.last_activity = 1000 + static_cast<int64_t>(i);
    ASSERT_TRUE(registry.upsert_session(r));
  }
  open();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].word);
    SessionRecord r = must_get("s-" + std::to_string(i));
    if (cases[i].interrupted) {
      EXPECT_EQ(r.status_word, "paused");
      EXPECT_EQ(r.status_text, "прервано перезапуском kelm");
    } else {
      EXPECT_EQ(r.status_word, cases[i].word);
      EXPECT_EQ(r.status_text, "как было");
    }
    EXPECT_EQ(r.prev_status_word, "before");
    // An unchanged last_activity keeps the list order across a restart. Each row has its own
    // value, so a mix-up between rows would show too.
    EXPECT_EQ(r.last_activity, 1000 + static_cast<int64_t>(i));
  }
}

// WAL mode is stored in the database file, so a separate connection can see what the registry
// chose when it opened.
TEST_F(RegistryTest, OpenUsesWalJournal) {
  open();
  auto db = raw();
  auto statement = db.prepare("PRAGMA journal_mode");
  ASSERT_TRUE(statement);
  ASSERT_TRUE(statement->step().value_or(false));
  EXPECT_EQ(statement->column_text(0), "wal");
}

// A write of another connection holds the file for a moment: the registry's
// own write waits for it instead of failing with "database is locked".
TEST_F(RegistryTest, AWriteWaitsOutAnotherConnectionsWrite) {
  open();
  auto other = raw();
  // BEGIN IMMEDIATE takes the write lock at once, so it is held even though the UPDATE finds no
  // rows in the fresh table.
  ASSERT_TRUE(other.exec("BEGIN IMMEDIATE; UPDATE sessions SET title = title;"));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(other.exec("COMMIT"));
  });
  auto created = registry_->create_session("t", "Issue", "K-1", {}, "", "task");
  // The join has to come before the assertion: a failed ASSERT returns from the test, and
  // destroying a std::thread that is still joinable ends the whole process.
  release.join();
  ASSERT_TRUE(created) << created.error().message;
}

// SQLite creates a missing file but not a missing folder, so the extra path level is what makes
// this fail.
TEST_F(RegistryTest, OpenFailsWithSqliteTextWhenFolderIsMissing) {
  auto opened = Registry::open(dir_.path() / "missing" / "registry.db", clock());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "unable to open database file");
}

TEST_F(RegistryTest, OpenFailsWhenFileIsNotADatabase) {
  // SQLite looks at the header only when it first reads the file, so this error comes from a
  // statement run during open, not from getting the handle.
  dir_.write("registry.db", std::string(4096, 'x'));
  auto opened = Registry::open(file(), clock());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "file is not a database");
}

}  // namespace
}  // namespace kelm::registry::testing
