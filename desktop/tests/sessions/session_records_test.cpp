// create_draft, set_session_target, rename_session, toggle_archive and
// session_events through the dispatcher.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "sessions/session_commands.h"

namespace kelm::desktop::testing {
namespace {

using nlohmann::json;

using SessionRecordsTest = AppTest;

// The padded Cyrillic title and a kind that is no known word show that texts are neither trimmed
// nor checked against a list. Workdir and sessionType are left out here, so the assertions on
// "workdir" and "session_type" also pin their defaults, "" and "task".
TEST_F(SessionRecordsTest, CreateDraftStoresEveryTextUnchanged) {
  start();
  auto draft = call_ok(
      "create_draft",
      {{"title", " Новая "}, {"kind", "whatever"}, {"key", "abc-1"}, {"repos", {"api", "web"}}});
  EXPECT_EQ(draft["title"], " Новая ");
  EXPECT_EQ(draft["kind"], "whatever");
  EXPECT_EQ(draft["key"], "abc-1");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(draft["repos"], (json{"api", "web"}));
  EXPECT_EQ(draft["tab"], "drafts");
  EXPECT_EQ(draft["phase"], "plan");
  EXPECT_EQ(draft["status_word"], "draft");
  EXPECT_EQ(draft["status_text"], "черновик плана");
  EXPECT_EQ(draft["session_type"], "task");
  EXPECT_EQ(draft["workdir"], "");
  EXPECT_EQ(draft["claude_session_id"], "");
  // The record keeps the declared key order.
  std::vector<std::string> keys;
  // The answer is an ordered_json, which iterates in insertion order; a plain json would sort the
  // keys and hide the order. Only the first key, the last key and the count are pinned, so a field
  // added to the record has to change the count here.
  for (const auto& item : draft.items()) keys.push_back(item.key());
  EXPECT_EQ(keys.front(), "id");
  EXPECT_EQ(keys.back(), "session_type");
  EXPECT_EQ(keys.size(), 22u);

  auto stored = registry_->get_session(draft["id"].get<std::string>());
  // Two levels are checked: the read itself succeeded, and it found a row. Both must hold before
  // the double dereference below.
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(registry::to_json(**stored), draft);
}

// The session type alone picks the starting state: "regular" skips the plan and begins in
// execution, while "research" begins as a draft like the default type.
TEST_F(SessionRecordsTest, ARegularDraftGoesStraightToExecution) {
  start();
  auto regular = call_ok("create_draft", {{"title", "t"},
                                          {"kind", "Adhoc"},
                                          {"key", ""},
                                          {"repos", json::array()},
                                          {"workdir", "/somewhere"},
                                          {"sessionType", "regular"}});
  EXPECT_EQ(regular["tab"], "sessions");
  EXPECT_EQ(regular["phase"], "exec");
  EXPECT_EQ(regular["status_word"], "executing");
  EXPECT_EQ(regular["status_text"], "исполнение");
  EXPECT_EQ(regular["session_type"], "regular");
  EXPECT_EQ(regular["workdir"], "/somewhere");

  // An explicit null workdir is accepted, just as an absent one is in the test above.
  auto research = call_ok("create_draft", {{"title", "t"},
                                           {"kind", "Adhoc"},
                                           {"key", ""},
                                           {"repos", json::array()},
                                           {"workdir", nullptr},
                                           {"sessionType", "research"}});
  EXPECT_EQ(research["status_word"], "draft");
  EXPECT_EQ(research["session_type"], "research");

  // Uses call, since call_ok would fail the test on the expected error. Repos is the one argument
  // missing that the earlier calls all gave, and the message has to name it.
  auto bad = call("create_draft", {{"title", "t"}, {"kind", "Adhoc"}, {"key", ""}});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("repos"), std::string::npos) << bad.error().message;
}

TEST_F(SessionRecordsTest, TargetAndTitleChangesKeepTheRest) {
  start();
  auto draft =
      call_ok("create_draft", {{"title", "t"}, {"kind", "Adhoc"}, {"key", ""}, {"repos", {"api"}}});
  const std::string id = draft["id"];
  EXPECT_EQ(call_ok("set_session_target",
                    {{"id", id}, {"title", "Цель"}, {"key", "ABC-2"}, {"kind", "Issue"}}),
            nullptr);
  // The order matters: renaming after retargeting shows that the later title wins while the key
  // and kind just set survive. Both commands answer null, so the outcome is read from the
  // registry.
  EXPECT_EQ(call_ok("rename_session", {{"id", id}, {"title", "Имя"}}), nullptr);
  auto row = registry_->get_session(id);
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->title, "Имя");
  EXPECT_EQ((*row)->key, "ABC-2");
  EXPECT_EQ((*row)->kind, "Issue");
  EXPECT_EQ((*row)->repos, std::vector<std::string>{"api"});
  EXPECT_EQ((*row)->status_word, "draft");

  // An unknown id is not an error for either command; the caller gets the same null as on success.
  EXPECT_EQ(
      call_ok("set_session_target", {{"id", "s-404"}, {"title", "x"}, {"key", "y"}, {"kind", "z"}}),
      nullptr);
  EXPECT_EQ(call_ok("rename_session", {{"id", "s-404"}, {"title", "x"}}), nullptr);
}

TEST_F(SessionRecordsTest, ArchiveThenRestoreGivesBackTabAndStatus) {
  struct Row {
    const char* phase;
    const char* status;
    const char* tab;
    const char* restored_tab;
    const char* restored_status;
  };
  // The last row is the edge case: an empty status is archived with an empty prev_status_word, and
  // restoring it then yields "paused" instead of an empty status.
  const Row rows[] = {
      {"plan", "draft", "drafts", "drafts", "draft"},
      {"exec", "paused", "sessions", "sessions", "paused"},
      {"exec", "", "sessions", "sessions", "paused"},
  };
  start();
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.phase) + "/" + row.status);
    auto created = registry_->create_session("t", "Issue", "K", {}, "", "");
    ASSERT_TRUE(created);
    // Copying the created record keeps its id, so the upsert below replaces that row with the
    // state under test, including states that a fresh draft does not have, such as exec with an
    // empty status.
    registry::SessionRecord record = *created;
    record.phase = row.phase;
    record.status_word = row.status;
    record.status_text = "текст";
    record.autonomy = "all";
    record.tab = registry::tab_from_word(row.tab);
    ASSERT_TRUE(registry_->upsert_session(record));

    auto archived = call_ok("toggle_archive", {{"id", record.id}});
    EXPECT_EQ(archived["tab"], "archived");
    EXPECT_EQ(archived["status_word"], "archived");
    EXPECT_EQ(archived["prev_status_word"], row.status);
    EXPECT_EQ(archived["status_text"], "текст");
    EXPECT_EQ(archived["autonomy"], "all");

    // The same command goes both ways, depending on whether the record is archived at that moment.
    // The second call must also clear prev_status_word and leave the phase alone.
    auto restored = call_ok("toggle_archive", {{"id", record.id}});
    EXPECT_EQ(restored["tab"], row.restored_tab);
    EXPECT_EQ(restored["status_word"], row.restored_status);
    EXPECT_EQ(restored["prev_status_word"], "");
    EXPECT_EQ(restored["phase"], row.phase);
    auto stored = registry_->get_session(record.id);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(registry::to_json(**stored), restored);
  }
  auto before = registry_->list_sessions();
  // For an unknown id the answer is null instead of a record, and the unchanged row count shows
  // that nothing was created.
  EXPECT_EQ(call_ok("toggle_archive", {{"id", "s-404"}}), nullptr);
  EXPECT_EQ(registry_->list_sessions()->size(), before->size());
}

TEST_F(SessionRecordsTest, EventsOfAKeyAreItsOwnAndItsSubSessionsOnly) {
  start();
  // "s-10" and "S-1" are the traps: a bare prefix match would take the first for "s-1", and a
  // case-insensitive one, such as SQLite's LIKE by default, the second.
  for (const char* key : {"s-1", "s-10", "s-1:api", "s-2", "s-1:web:x", "S-1"}) {
    ASSERT_TRUE(runs_->append_stream_event("desktop", key, json{{"k", key}}.dump()));
  }
  ASSERT_TRUE(runs_->append_stream_event("desktop", "s-1", "not json"));
  ASSERT_TRUE(runs_->append_stream_event("other-run", "s-1", "{}"));

  struct Row {
    const char* key;
    std::vector<std::string> keys;
  };
  // Expected keys stand in append order. The final "s-1" in the first and last lists is the row
  // whose text is not JSON; the other run's row appears in none, even for the empty key, which
  // selects the whole desktop run.
  const Row rows[] = {
      {"s-1", {"s-1", "s-1:api", "s-1:web:x", "s-1"}},
      {"s-1:api", {"s-1:api"}},
      {"s-10", {"s-10"}},
      {"", {"s-1", "s-10", "s-1:api", "s-2", "s-1:web:x", "S-1", "s-1"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("key \"") + row.key + "\"");
    auto events = call_ok("session_events", {{"sessionKey", row.key}});
    std::vector<std::string> keys;
    int64_t last_seq = 0;
    for (const auto& event : events) {
      keys.push_back(event["session_key"]);
      // Starting from 0, this demands positive and strictly rising seqs, so a duplicate fails as
      // well.
      EXPECT_GT(event["seq"].get<int64_t>(), last_seq);
      last_seq = event["seq"];
      std::vector<std::string> order;
      for (const auto& item : event.items()) order.push_back(item.key());
      EXPECT_EQ(order, (std::vector<std::string>{"seq", "session_key", "event"}));
    }
    EXPECT_EQ(keys, row.keys);
  }
  auto all = call_ok("session_events", {{"sessionKey", "s-1"}});
  EXPECT_EQ(all[0]["event"], (json{{"k", "s-1"}}));
  // Index 3 is the "not json" row, after s-1, s-1:api and s-1:web:x. Unreadable text comes back as
  // a null event, neither dropped nor failing the list.
  EXPECT_TRUE(all[3]["event"].is_null());
}

TEST_F(SessionRecordsTest, ALimitKeepsTheNewestEventsInSeqOrder) {
  start();
  // The key's own events and its sub-sessions' interleave; s-10 and another
  // run never count, and a damaged row still reads as null.
  for (const char* key : {"s-1", "s-1:api", "s-10", "s-1", "s-1:web", "s-1", "s-10"}) {
    ASSERT_TRUE(runs_->append_stream_event("desktop", key, json{{"k", key}}.dump()));
  }
  ASSERT_TRUE(runs_->append_stream_event("desktop", "s-1:api", "{\"broken\""));
  ASSERT_TRUE(runs_->append_stream_event("other-run", "s-1", "{}"));
  const auto seqs_of = [](const nlohmann::ordered_json& events) {
    std::vector<int64_t> seqs;
    for (const auto& event : events) seqs.push_back(event["seq"].get<int64_t>());
    return seqs;
  };
  // Seqs 1..8 in the desktop run; the tree of s-1 holds 1, 2, 4, 5, 6 and 8.
  struct Row {
    const char* key;
    json limit;
    std::vector<int64_t> seqs;
  };
  // The limit counts only matching rows. For "s-1" with limit 3, the newest matches are 8, 6 and
  // 5, since 7 belongs to s-10, and they are returned ascending as 5, 6, 8. Zero means no events,
  // whereas null means no limit.
  const Row rows[] = {
      {"s-1", 3, {5, 6, 8}},
      {"s-1", 1, {8}},
      {"s-1", 0, {}},
      {"s-1", 6, {1, 2, 4, 5, 6, 8}},
      {"s-1", 1000, {1, 2, 4, 5, 6, 8}},
      {"s-1", nullptr, {1, 2, 4, 5, 6, 8}},
      {"s-1:api", 5, {2, 8}},
      {"s-10", 1, {7}},
      {"", 2, {7, 8}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("key \"") + row.key + "\", limit " + row.limit.dump());
    auto events = call_ok("session_events", {{"sessionKey", row.key}, {"limit", row.limit}});
    EXPECT_EQ(seqs_of(events), row.seqs);
  }
  auto newest = call_ok("session_events", {{"sessionKey", "s-1"}, {"limit", 2}});
  // Must stop the test on a short list: indexing a non-const json array past its end fills it with
  // nulls, so the null check on the second event would pass without any event there.
  ASSERT_EQ(newest.size(), 2u);
  EXPECT_EQ(newest[0]["session_key"], "s-1");
  EXPECT_EQ(newest[0]["event"], (json{{"k", "s-1"}}));
  EXPECT_TRUE(newest[1]["event"].is_null());

  // Nothing is coerced or clamped: a negative number, a numeric text and a fraction are each
  // refused with a message naming the argument.
  for (const json& bad : {json(-1), json("3"), json(1.5)}) {
    auto refused = call("session_events", {{"sessionKey", "s-1"}, {"limit", bad}});
    ASSERT_FALSE(refused) << bad.dump();
    EXPECT_NE(refused.error().message.find("limit"), std::string::npos) << refused.error().message;
  }
}

TEST(KeyMatches, TakesTheIdAndItsColonSubKeysOnly) {
  struct Row {
    const char* id;
    const char* key;
    bool matches;
  };
  // The semicolon directly follows the colon in ASCII, so "s-1;" catches a range comparison whose
  // upper bound is one too wide. A bare trailing colon still counts as a sub-key, and an empty id
  // follows the same rule, taking "" and ":x".
  const Row rows[] = {
      {"s-1", "s-1", true},   {"s-1", "s-1:api", true}, {"s-1", "s-1:", true},
      {"s-1", "s-10", false}, {"s-1", "s-1;", false},   {"s-1", "S-1", false},
      {"s-1", "s", false},    {"", "", true},           {"", ":x", true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(key_matches(row.id, row.key), row.matches) << row.id << " / " << row.key;
  }
}

}  // namespace
}  // namespace kelm::desktop::testing
