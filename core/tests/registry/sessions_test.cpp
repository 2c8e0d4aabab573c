// Session rows: creation, ordering, updates and how odd stored values read.
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "registry/session_id.h"
#include "registry_fixture.h"

namespace kelm::registry::testing {
namespace {

std::vector<std::string> ids(const std::vector<SessionRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.id);
  return out;
}

// Counts row updates of sessions, whoever makes them.
void count_updates(store::Database& db) {
  // The trigger is stored in the file, so it also counts updates made through the registry's
  // connection. It fires per changed row: an UPDATE that matches nothing adds nothing. Call this
  // once per file, since a second CREATE TRIGGER of the same name fails.
  ASSERT_TRUE(
      db.exec("CREATE TABLE IF NOT EXISTS update_count (n INTEGER NOT NULL);"
              "INSERT INTO update_count VALUES (0);"
              "CREATE TRIGGER count_session_updates AFTER UPDATE ON sessions "
              "BEGIN UPDATE update_count SET n = n + 1; END;"));
}

// Gives the running total since count_updates, not the number since the last call.
int64_t updates(store::Database& db) {
  auto statement = db.prepare("SELECT n FROM update_count");
  EXPECT_TRUE(statement);
  EXPECT_TRUE(statement->step().value_or(false));
  return statement->column_int(0);
}

TEST_F(RegistryTest, CreateSessionFillsDefaultsAndIdForm) {
  Registry& registry = open();
  auto made = registry.create_session("Починить вход", "Project", "DRAVO-12", {"api", "web"},
                                      "/src/api", "");
  ASSERT_TRUE(made) << made.error().message;

  SessionRecord expected;
  // The fixture clock stands at 1700000000 s and 4560 ns, and the pid follows the nanoseconds with
  // no separator: pid 42 would give s-1700000000-456042.
  expected.id = "s-1700000000-4560" + std::to_string(::getpid());
  expected.title = "Починить вход";
  expected.kind = "Project";
  expected.key = "DRAVO-12";
  expected.repos = {"api", "web"};
  expected.status_text = "черновик плана";
  expected.created_at = 1'700'000'000;
  expected.last_activity = 1'700'000'000;
  expected.workdir = "/src/api";
  expected.session_type = "task";
  EXPECT_EQ(*made, expected);
  EXPECT_EQ(must_get(expected.id), expected);
  // The expected record above took these values from SessionRecord's own defaults, so the
  // comparison alone would not notice a changed default. These lines pin the actual words.
  EXPECT_EQ(made->autonomy, "safe");
  EXPECT_EQ(made->model, "opus");
  EXPECT_EQ(made->phase, "plan");
  EXPECT_EQ(made->status_word, "draft");
  EXPECT_EQ(made->tab, Tab::kDrafts);

  auto research = registry.create_session("", "Adhoc", "", {}, "", "research");
  ASSERT_TRUE(research);
  EXPECT_EQ(research->session_type, "research");
}

// Both ids end in the same pid, so only their time parts can tell them apart. That is why this
// test needs a running clock instead of the fixture's fixed one.
TEST_F(RegistryTest, SessionsCreatedInOneSecondGetDistinctIds) {
  auto opened = Registry::open(file());  // the real clock
  ASSERT_TRUE(opened) << opened.error().message;
  auto first = (*opened)->create_session("a", "Issue", "", {}, "", "");
  auto second = (*opened)->create_session("b", "Issue", "", {}, "", "");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->id, second->id);
  for (const auto& made : {*first, *second}) {
    std::string secs, rest;
    ASSERT_TRUE(RE2::FullMatch(made.id, R"(s-(\d+)-(\d+))", &secs, &rest)) << made.id;
    EXPECT_EQ(secs, std::to_string(made.created_at));
    // Nothing separates nanoseconds from pid, so the pid can only be checked as a suffix.
    EXPECT_TRUE(rest.ends_with(std::to_string(::getpid()))) << made.id;
  }
  auto all = (*opened)->list_sessions();
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 2u);
}

TEST_F(RegistryTest, ListSessionsNewestActivityFirstThenNewestCreation) {
  Registry& registry = open();
  struct Row {
    const char* id;
    int64_t created_at;
    int64_t last_activity;
  };
  for (Row row : {Row{"a", 10, 100}, Row{"b", 30, 100}, Row{"c", 20, 300}, Row{"d", 40, 50},
                  Row{"e", 20, 100}}) {
    SessionRecord r;
    r.id = row.id;
    r.created_at = row.created_at;
    r.last_activity = row.last_activity;
    ASSERT_TRUE(registry.upsert_session(r));
  }
  auto all = registry.list_sessions();
  ASSERT_TRUE(all) << all.error().message;
  // c leads with activity 300. b, e and a tie at 100 and are ordered by creation: 30, 20, 10. d is
  // last with activity 50, although it was created latest.
  EXPECT_EQ(ids(*all), (std::vector<std::string>{"c", "b", "e", "a", "d"}));
}

TEST_F(RegistryTest, UpsertOverwritesEveryColumn) {
  Registry& registry = open();
  SessionRecord r;
  r.id = "s-1";
  r.created_at = 5;
  ASSERT_TRUE(registry.upsert_session(r));

  // The values are positional and follow the declaration order of SessionRecord, so a field
  // inserted in the middle shifts everything after it. Reusing id s-1 must replace the row,
  // including created_at, which goes from 5 to 77.
  SessionRecord full{"s-1",          "T",    "Initiative", "K",          {"a", "b"}, "all",
                     "sonnet",       "exec", "archived",   "paused",     "текст",    "c-1",
                     Tab::kArchived, 77,     88,           {"x", "y z"}, "P",        "I",
                     "In Progress",  3,      "/w",         "hunt"};
  ASSERT_TRUE(registry.upsert_session(full));
  EXPECT_EQ(must_get("s-1"), full);
  auto all = registry.list_sessions();
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 1u);
}

// base mirrors what the row should hold after each step. Comparing whole records means that a
// setter which touches a column outside its job fails the test, not only one that misses its own.
TEST_F(RegistryTest, UpdatesChangeOnlyTheirColumns) {
  Registry& registry = open();
  SessionRecord base;
  base.id = "s-1";
  base.created_at = 10;
  base.last_activity = 10;
  ASSERT_TRUE(registry.upsert_session(base));
  set_clock_secs(5000);

  // Besides the two status fields this moves last_activity to the clock's 5000. prev_status_word
  // stays as it was, because only archiving saves the old status.
  ASSERT_TRUE(registry.set_status("s-1", "planning", "план"));
  base.status_word = "planning";
  base.status_text = "план";
  base.last_activity = 5000;
  EXPECT_EQ(must_get("s-1"), base);

  ASSERT_TRUE(registry.set_autonomy("s-1", "all"));
  ASSERT_TRUE(registry.set_title("s-1", "Новое имя"));
  // The key comes before the kind; both are strings, so swapped arguments would still compile.
  ASSERT_TRUE(registry.set_target("s-1", "DRAVO-3", "Project"));
  ASSERT_TRUE(registry.set_issue_meta("s-1", {"bug", "ui"}, "Proj", "Init", "Todo", 2));
  base.autonomy = "all";
  base.title = "Новое имя";
  base.key = "DRAVO-3";
  base.kind = "Project";
  base.labels = {"bug", "ui"};
  base.project_name = "Proj";
  base.initiative = "Init";
  base.linear_state = "Todo";
  base.priority = 2;
  EXPECT_EQ(must_get("s-1"), base);

  set_clock_secs(6000);
  // One call moves the row out of drafts: tab, phase, both status fields and the activity time
  // change together, while title, target and issue data stay.
  ASSERT_TRUE(registry.mark_executing("s-1"));
  base.tab = Tab::kSessions;
  base.phase = "exec";
  base.status_word = "executing";
  base.status_text = "исполнение";
  base.last_activity = 6000;
  EXPECT_EQ(must_get("s-1"), base);

  ASSERT_TRUE(registry.delete_session("s-1"));
  auto gone = registry.get_session("s-1");
  // A missing row is not an error: the call succeeds and holds an empty optional. Callers have to
  // check both layers before they read a record.
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->has_value());
}

// An UPDATE or DELETE that matches no row is a success in SQL, and the registry passes that on, so
// a caller can't tell from the result that the id was unknown. The final comparison also shows
// that no row was created for it.
TEST_F(RegistryTest, UpdatesOfUnknownIdSucceedAndChangeNothing) {
  Registry& registry = open();
  SessionRecord r;
  r.id = "s-1";
  ASSERT_TRUE(registry.upsert_session(r));
  EXPECT_TRUE(registry.set_status("nope", "paused", "x"));
  EXPECT_TRUE(registry.mark_executing("nope"));
  EXPECT_TRUE(registry.set_autonomy("nope", "all"));
  EXPECT_TRUE(registry.set_title("nope", "x"));
  EXPECT_TRUE(registry.set_target("nope", "K", "Issue"));
  EXPECT_TRUE(registry.set_issue_meta("nope", {"l"}, "p", "i", "s", 1));
  EXPECT_TRUE(registry.set_claude_session_id("nope", "c"));
  EXPECT_TRUE(registry.delete_session("nope"));
  auto all = registry.list_sessions();
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, std::vector<SessionRecord>{r});
}

TEST_F(RegistryTest, ClaudeSessionIdIsWrittenOnlyWhenItDiffers) {
  Registry& registry = open();
  SessionRecord r;
  r.id = "s-1";
  ASSERT_TRUE(registry.upsert_session(r));
  auto db = raw();
  count_updates(db);

  ASSERT_TRUE(registry.set_claude_session_id("s-1", "agent-a"));
  EXPECT_EQ(updates(db), 1);
  // Repeating the stored id must not reach the row at all: the trigger would count even an update
  // that writes the same value.
  ASSERT_TRUE(registry.set_claude_session_id("s-1", "agent-a"));
  EXPECT_EQ(updates(db), 1);
  EXPECT_EQ(must_get("s-1").claude_session_id, "agent-a");
  ASSERT_TRUE(registry.set_claude_session_id("s-1", "agent-b"));
  EXPECT_EQ(updates(db), 2);
  EXPECT_EQ(must_get("s-1").claude_session_id, "agent-b");
}

TEST_F(RegistryTest, StoredListsAndTabsReadLeniently) {
  struct Case {
    const char* repos;
    const char* tab;
    std::vector<std::string> want_repos;
    Tab want_tab;
  };
  // Empty pieces of a comma list are dropped, so "a,,b," reads as a and b, but spaces are kept: "
  // a , b" gives " a " and " b". Tab words must match exactly; Sessions, an empty word and other
  // all read as drafts.
  const std::vector<Case> cases = {
      {"", "drafts", {}, Tab::kDrafts},
      {"a", "sessions", {"a"}, Tab::kSessions},
      {"a,,b,", "archived", {"a", "b"}, Tab::kArchived},
      {",a", "Sessions", {"a"}, Tab::kDrafts},
      {",,,", "", {}, Tab::kDrafts},
      {" a , b", "other", {" a ", " b"}, Tab::kDrafts},
  };
  open();
  for (size_t i = 0; i < cases.size(); ++i) {
    // Raw SQL gets the odd text into the file without the registry's own writing code. The same
    // list goes into repos and labels, which must parse alike. The values are pasted between
    // quotes, so a case must not contain a single quote.
    exec("INSERT INTO sessions (id, repos, labels, tab) VALUES ('s-" + std::to_string(i) + "', '" +
         cases[i].repos + "', '" + cases[i].repos + "', '" + cases[i].tab + "')");
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(std::string("repos '") + cases[i].repos + "' tab '" + cases[i].tab + "'");
    SessionRecord r = must_get("s-" + std::to_string(i));
    EXPECT_EQ(r.repos, cases[i].want_repos);
    EXPECT_EQ(r.labels, cases[i].want_repos);
    EXPECT_EQ(r.tab, cases[i].want_tab);
  }
}

TEST_F(RegistryTest, ValueOfWrongTypeFailsTheWholeList) {
  Registry& registry = open();
  SessionRecord good;
  good.id = "good";
  ASSERT_TRUE(registry.upsert_session(good));
  // SQLite keeps text that it can't convert even in an INTEGER column, so yesterday is stored as
  // TEXT. A numeric string such as '12' would have been converted and would read normally.
  exec("INSERT INTO sessions (id, created_at) VALUES ('bad', 'yesterday')");

  auto all = registry.list_sessions();
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message, "column created_at holds TEXT, not INTEGER");
  auto bad = registry.get_session("bad");
  EXPECT_FALSE(bad);
  // Only the rows that a query reads are checked: the bad row spoils the list and its own lookup,
  // but not a lookup of another id.
  auto fine = registry.get_session("good");
  ASSERT_TRUE(fine);
  EXPECT_TRUE(fine->has_value());
}

TEST_F(RegistryTest, OperationsReportSqliteErrors) {
  Registry& registry = open();
  // The table is dropped through another connection while the registry is open. Reads, updates and
  // inserts must each notice this and hand on SQLite's message unchanged.
  exec("DROP TABLE sessions");
  auto all = registry.list_sessions();
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message, "no such table: sessions");
  auto status = registry.set_title("s", "t");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "no such table: sessions");
  auto made = registry.create_session("t", "Issue", "", {}, "", "");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message, "no such table: sessions");
}

TEST(SessionRecordJson, KeepsDeclaredKeyOrder) {
  SessionRecord r{
      "s-1",   "Заголовок", "Issue",    "DRAVO-1", {"api", "web"}, "safe", "opus", "plan",
      "draft", "",          "черновик", "",        Tab::kSessions, 10,     20,     {"bug"},
      "P",     "I",         "Todo",     4,         "/w",           "task"};
  // The text is compared whole, so the JSON object has to keep insertion order; one that sorts its
  // keys would start with autonomy.
  EXPECT_EQ(to_json(r).dump(),
            R"({"id":"s-1","title":"Заголовок","kind":"Issue","key":"DRAVO-1",)"
            R"("repos":["api","web"],"autonomy":"safe","model":"opus","phase":"plan",)"
            R"("status_word":"draft","prev_status_word":"","status_text":"черновик",)"
            R"("claude_session_id":"","tab":"sessions","created_at":10,"last_activity":20,)"
            R"("labels":["bug"],"project_name":"P","initiative":"I","linear_state":"Todo",)"
            R"("priority":4,"workdir":"/w","session_type":"task"})");
  SessionRecord empty;
  auto json = to_json(empty);
  // Empty lists must be written as arrays, not null, so that a reader can loop over them without a
  // check.
  EXPECT_TRUE(json["repos"].is_array());
  EXPECT_TRUE(json["labels"].is_array());
  EXPECT_EQ(json["tab"], "drafts");
}

TEST(SessionId, FormIsSecondsDashNanosThenPid) {
  struct Case {
    int64_t secs, nanos, pid;
    const char* want;
  };
  // Nanoseconds are not padded: 0 and pid 7 give 07, and 1000 and pid 1 give 10001. The tail can't
  // be split back into its parts, since 12 with pid 3 and 1 with pid 23 both give 123.
  for (Case c : {Case{1700000000, 123456789, 4242, "s-1700000000-1234567894242"},
                 Case{1700000000, 0, 7, "s-1700000000-07"}, Case{5, 1000, 1, "s-5-10001"}}) {
    EXPECT_EQ(format_session_id(c.secs, c.nanos, c.pid), c.want) << c.want;
  }
}

TEST(SessionId, ClockReadingsBefore1970GiveZero) {
  using std::chrono::system_clock;
  // This is 1.5 s before the epoch. Plain division would give -1 s and -500000000 ns, and the
  // minus signs would break the digits-only form of the id, so both parts are held at zero.
  auto before = system_clock::time_point(std::chrono::nanoseconds(-1'500'000'000));
  EXPECT_EQ(unix_secs(before), 0);
  EXPECT_EQ(subsec_nanos(before), 0);
  auto after = system_clock::time_point(std::chrono::nanoseconds(2'000'000'123));
  EXPECT_EQ(unix_secs(after), 2);
  EXPECT_EQ(subsec_nanos(after), 123);
}

}  // namespace
}  // namespace kelm::registry::testing
