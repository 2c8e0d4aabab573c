// Start-up through the headless harness: stores repaired from an earlier run,
// and the fatal texts.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "harness_client.h"
#include "registry/registry.h"
#include "temp_dir.h"

namespace kelm {
namespace {

using nlohmann::json;

// Opens its own connection and expects the tables to exist already. A failed assertion leaves only
// this helper; the calling test is marked as failed but goes on.
void sql(const std::filesystem::path& file, const std::string& statements) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  int rc = sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &err);
  // Copied before sqlite3_free releases the buffer; err stays null when the statements succeed.
  std::string message = err != nullptr ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

testing::HarnessOptions options_for(const std::filesystem::path& dir) {
  return testing::HarnessOptions{dir, KELM_FAKE_CLAUDE, {}, {}};
}

// Runs in three steps: a first start creates both stores, plain SQL then puts them into the state
// a crash leaves, and a second start has to repair it.
TEST(Setup, RepairsWhatAnEarlierRunLeftBehind) {
  testing::TempDir tmp;
  std::string id_a, id_b;
  {
    // The registry and the first harness are both closed at the end of this block, so the SQL
    // below works on stores that neither holds open.
    auto registry = registry::Registry::open(tmp.path() / "registry.db");
    ASSERT_TRUE(registry) << registry.error().message;
    for (auto* id : {&id_a, &id_b}) {
      auto created = (*registry)->create_session("t", "Issue", "K-1", {}, "", "task");
      ASSERT_TRUE(created) << created.error().message;
      *id = created->id;
    }
    testing::HarnessClient first(options_for(tmp.path()));  // creates core.db
    ASSERT_TRUE(first.setup_ok()) << first.setup_error();
  }
  // A crash while executing, and agent session ids only the events know.
  sql(tmp.path() / "registry.db",
      "UPDATE sessions SET status_word='executing', claude_session_id='' WHERE id='" + id_a + "';"
      "UPDATE sessions SET status_word='ready_for_input' WHERE id='" + id_b + "';");
  // The last usable id of the session itself must win. Read from the newest row back, the null id
  // is passed over and "newer" is found. The row with the key ending in ":web" belongs to another
  // session, and the text that is not JSON must not stop the search.
  sql(tmp.path() / "core.db",
      "INSERT INTO stream_events (run_id, session_key, event) VALUES "
      "('desktop','" + id_a + "','{\"kind\":\"init\",\"session_id\":\"old\"}'),"
      "('desktop','" + id_a + "','{\"kind\":\"user\",\"session_id\":null}'),"
      "('desktop','" + id_a + "','not json'),"
      "('desktop','" + id_a + ":web','{\"kind\":\"init\",\"session_id\":\"sub\"}'),"
      "('desktop','" + id_a + "','{\"kind\":\"init\",\"session_id\":\"newer\"}'),"
      "('desktop','" + id_a + "','{\"kind\":\"user\",\"session_id\":null}');");

  testing::HarnessClient second(options_for(tmp.path()));
  ASSERT_TRUE(second.setup_ok()) << second.setup_error();
  auto sessions = second.call("list_sessions");
  ASSERT_TRUE(sessions.ok) << sessions.error;
  for (const auto& s : sessions.value) {
    // Both rows must end as paused, the one that was executing and the one that waited for input,
    // since no agent of the earlier run is left to continue them.
    EXPECT_EQ(s["status_word"], "paused") << s.dump();
    if (s["id"] == id_a) {
      EXPECT_EQ(s["claude_session_id"], "newer");
    }
  }
}

// A folder in place of a database file makes opening that store fail, so each case stops the
// start-up at a chosen step.
TEST(Setup, FatalTextsNameTheFailingStep) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> prepare;
    std::string prefix;
  };
  const Case cases[] = {
      {"registry.db is a folder",
       [](const std::filesystem::path& d) { std::filesystem::create_directories(d / "registry.db"); },
       "registry db: "},
      {"core.db is a folder", [](const std::filesystem::path& d) { std::filesystem::create_directories(d / "core.db"); },
       "gate db: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir tmp;
    c.prepare(tmp.path());
    testing::HarnessClient harness(options_for(tmp.path()));
    EXPECT_FALSE(harness.setup_ok());
    // Searching backwards from position 0 can match only at the start, so this is a prefix check;
    // the detail after the prefix is left open.
    EXPECT_EQ(harness.setup_error().rfind(c.prefix, 0), 0u) << harness.setup_error();
  }
  testing::TempDir tmp;
  // The stream is a temporary and closes at the end of the statement, so the file exists before
  // the harness tries to use it as its data folder.
  std::ofstream(tmp.path() / "file") << "x";
  testing::HarnessClient harness(options_for(tmp.path() / "file"));
  EXPECT_FALSE(harness.setup_ok());
  EXPECT_EQ(harness.setup_error().rfind("app data dir: ", 0), 0u) << harness.setup_error();
}

TEST(Setup, WritesTheFirstEventToTheLogFile) {
  testing::TempDir tmp;
  {
    // The harness ends with this block, before the log is read, so what it wrote while running is
    // in the file.
    testing::HarnessClient harness(options_for(tmp.path()));
    ASSERT_TRUE(harness.setup_ok()) << harness.setup_error();
  }
  std::ifstream log(tmp.path() / "logs" / "kelm.log");
  // The extra parentheses around the first iterator keep the line from being read as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("kelm стартует"), std::string::npos) << text;
  EXPECT_NE(text.find("version=0.0.0"), std::string::npos);
}

}  // namespace
}  // namespace kelm
