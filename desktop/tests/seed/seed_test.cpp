// kelm-seed's reader and writer: what a description becomes in the stores the
// program opens, and the path-naming errors of bad descriptions.
#include <gtest/gtest.h>

#include <string>

#include "gate/store.h"
#include "registry/registry.h"
#include "seed_description.h"
#include "seed_writer.h"
#include "store/run_store.h"
#include "temp_dir.h"

namespace kelm::seed {
namespace {

// Serves as now_secs below, far from the times 10 and 20 in the JSON, so a defaulted time can't
// pass for a given one.
constexpr int64_t kNow = 1700000000;

// Fills every list of the description at once. Session s-1 gives its members explicitly and s-2
// only its id, so one read shows both how given values carry over and what absent ones become.
TEST(SeedDescription, ReadsEveryFieldAndDefaultsTheRestToTheTable) {
  auto seed = read_seed_description(R"({
    "sessions": [
      {"id": "s-1", "title": "Fix login", "kind": "Project", "key": "DRAVO-7",
       "repos": ["web", "api"], "autonomy": "all", "model": "sonnet", "phase": "exec",
       "status_word": "completed", "prev_status_word": "executing", "status_text": "done",
       "claude_session_id": "c-1", "tab": "sessions", "created_at": 10, "last_activity": 20,
       "labels": ["bug", "ui"], "project_name": "Auth", "initiative": "Q1",
       "linear_state": "In Progress", "priority": 2, "workdir": "/w", "session_type": "hunt"},
      {"id": "s-2"}],
    "views": [{"id": "v-1", "name": "Mine", "filters": [{"prop": "status"}], "position": 3},
              {"id": "v-2", "name": "Raw", "filters": "[bad"}],
    "view_display": [{"view_id": "all", "config": {"mode": "board"}}],
    "events": [{"session_key": "s-1", "event": {"kind": "user", "session_id": null}}],
    "gates": [{"session_key": "s-1", "tool_use_id": "tu-1", "tool_name": "Bash",
               "input": {"command": "rm -rf x"}}],
    "questions": [{"request_id": "tu-1", "repo": "s-1", "prompt": "Разрешить?", "seq": 4}]
  })",
                                    kNow);
  // Stops the test here on a failed read, since the result then holds no description to look into.
  ASSERT_TRUE(seed) << seed.error().message;
  ASSERT_EQ(seed->sessions.size(), 2u);
  // Comparing the dumped text checks the whole record in one go, member order included, and would
  // also catch a number such as priority turning into a text.
  EXPECT_EQ(registry::to_json(seed->sessions[0]).dump(),
            R"({"id":"s-1","title":"Fix login","kind":"Project","key":"DRAVO-7",)"
            R"("repos":["web","api"],"autonomy":"all","model":"sonnet","phase":"exec",)"
            R"("status_word":"completed","prev_status_word":"executing","status_text":"done",)"
            R"("claude_session_id":"c-1","tab":"sessions","created_at":10,"last_activity":20,)"
            R"("labels":["bug","ui"],"project_name":"Auth","initiative":"Q1",)"
            R"("linear_state":"In Progress","priority":2,"workdir":"/w","session_type":"hunt"})");
  // Only the id and the two times are set by hand. The rest comes from SessionRecord's own initial
  // values, so this comparison also ties those values to what the reader leaves for absent
  // members.
  registry::SessionRecord defaults;
  defaults.id = "s-2";
  defaults.created_at = kNow;
  defaults.last_activity = kNow;
  EXPECT_EQ(seed->sessions[1], defaults);

  // The filters came as a JSON list, so they are stored as compact text: the space after the colon
  // in the description is gone.
  EXPECT_EQ(seed->views[0].filters, R"([{"prop":"status"}])");
  EXPECT_EQ(seed->views[1].filters, "[bad");  // a text is stored as it stands
  // View v-2 gives no position, which reads as 0, while v-1 asked for 3.
  EXPECT_EQ(seed->views[1].position, 0);
  EXPECT_EQ(seed->view_display[0].config, R"({"mode":"board"})");
  // A null member stays in the event text; it isn't dropped as if it were absent.
  EXPECT_EQ(seed->events[0].event, R"({"kind":"user","session_id":null})");
  EXPECT_EQ(seed->gates[0].requested_at, kNow);
  // Unlike filters, config and events, a gate's input stays a JSON value that can be indexed.
  EXPECT_EQ(seed->gates[0].input["command"], "rm -rf x");
  EXPECT_EQ(seed->questions[0].seq, 4);
}

TEST(SeedDescription, EventsKeepTheirTextCompact) {
  struct Case {
    const char* event;
    const char* stored;
  };
  const Case cases[] = {
      {R"({})", R"({})"},
      {R"({ "kind" : "user", "session_id" : null })", R"({"kind":"user","session_id":null})"},
      {R"({"a": [], "b": [{}, [1, -2, 18446744073709551615]], "c": {"d": {"e": true}}})",
       R"({"a":[],"b":[{},[1,-2,18446744073709551615]],"c":{"d":{"e":true}}})"},
      {R"({"n": 1.50, "m": -0.0, "e": 1e3, "f": false})",
       R"({"n":1.50,"m":-0.0,"e":1e3,"f":false})"},
      {R"({"q": "say \"hi\" \\ there", "nl": "a\nb\tc\r", "ctl": "\u0001\u001f"})",
       R"({"q":"say \"hi\" \\ there","nl":"a\nb\tc\r","ctl":"\u0001\u001f"})"},
      {R"({"ru": "ёлка", "esc": "\u0451\/", "emoji": "\ud83d\ude00"})",
       "{\"ru\":\"ёлка\",\"esc\":\"ё/\",\"emoji\":\"\xF0\x9F\x98\x80\"}"},
      {R"({"ключ": {"вложено": ["да", {"x": [[]]}]}})",
       R"({"ключ":{"вложено":["да",{"x":[[]]}]}})"},
  };
  for (const Case& c : cases) {
    // The event goes in raw, spacing and all. The second item names "event" before "session_key",
    // so each text must be paired with its own key whatever the order of members, and must not
    // pick up anything from the first item.
    const std::string text = std::string(R"({"events": [{"session_key": "s", "event": )") +
                             c.event + R"(}, {"event": {"x": 1}, "session_key": "t"}]})";
    auto seed = read_seed_description(text, kNow);
    ASSERT_TRUE(seed) << c.event << ": " << seed.error().message;
    ASSERT_EQ(seed->events.size(), 2u);
    EXPECT_EQ(seed->events[0].event, c.stored) << c.event;
    EXPECT_EQ(seed->events[1].event, R"({"x":1})");
    EXPECT_EQ(seed->events[1].session_key, "t");
  }
  // Members elsewhere are ordinary values, also when named "event".
  auto seed = read_seed_description(
      R"({"views": [{"id": "v", "name": "n", "filters": {"event": {"a": 1}}}]})", kNow);
  // This nested "event" lies under views, so it must neither be captured as a stream event nor
  // vanish from the filters.
  ASSERT_TRUE(seed) << seed.error().message;
  EXPECT_EQ(seed->views[0].filters, R"({"event":{"a":1}})");
}

// Each row is refused for the reason its message gives, and the message is compared whole, so
// wording and path are both fixed. Indexes count from 0: the misspelt member in the second session
// is reported at sessions[1].
TEST(SeedDescription, BadInputNamesThePlace) {
  struct Case {
    const char* text;
    const char* error;
  };
  // An unknown member is reported at the object holding it, a missing or mistyped one at its own
  // path. The event [{}] is there because a list that contains an object must still be refused.
  // Broken syntax inside an event, and a raw \xff byte that isn't UTF-8, fail the text as a whole
  // instead of naming a path.
  const Case cases[] = {
      {"{", "seed: not one JSON value"},
      {"[]", "seed: expected an object"},
      {R"({"session": []})", R"(seed: unknown member "session")"},
      {R"({"sessions": {}})", "sessions: expected a list"},
      {R"({"sessions": [{"title": "x"}]})", "sessions[0].id: missing"},
      {R"({"sessions": [{"id": ""}]})", "sessions[0].id: must not be empty"},
      {R"({"sessions": [{"id": "a"}, {"id": "b", "titel": "x"}]})",
       R"(sessions[1]: unknown member "titel")"},
      {R"({"sessions": [{"id": "a", "repos": "web"}]})",
       "sessions[0].repos: expected a list of texts"},
      {R"({"sessions": [{"id": "a", "labels": ["a,b"]}]})",
       "sessions[0].labels: items must be non-empty and hold no comma"},
      {R"({"sessions": [{"id": "a", "priority": 1.5}]})",
       "sessions[0].priority: expected an integer"},
      {R"({"sessions": [{"id": "a", "tab": "trash"}]})",
       "sessions[0].tab: expected drafts, sessions or archived"},
      {R"({"views": [{"id": "v"}]})", "views[0].name: missing"},
      {R"({"view_display": [{"view_id": "v"}]})", "view_display[0].config: missing"},
      {R"({"events": [{"session_key": "s", "event": "text"}]})",
       "events[0].event: expected an object"},
      {R"({"events": [{"session_key": "s", "event": [{}]}]})",
       "events[0].event: expected an object"},
      {R"({"events": [7]})", "events[0]: expected an object"},
      {R"({"events": [{"session_key": "s", "event": {"a": }}]})", "seed: not one JSON value"},
      {"{\"events\": [{\"session_key\": \"s\", \"event\": {\"a\": \"\xff\"}}]}",
       "seed: not one JSON value"},
      {R"({"gates": [{"session_key": "s", "tool_use_id": "t"}]})", "gates[0].tool_name: missing"},
      {R"({"questions": [{"request_id": "r", "repo": "s"}]})", "questions[0].prompt: missing"},
  };
  for (const Case& c : cases) {
    auto seed = read_seed_description(c.text, kNow);
    ASSERT_FALSE(seed) << c.text;
    EXPECT_EQ(seed.error().message, c.error) << c.text;
  }
}

// Takes a description through write_seed and reads the rows back with the Registry, the gate store
// and the run store, so it covers the stored forms as well as the report.
TEST(SeedWriter, RowsReadBackThroughTheProgramsStores) {
  testing::TempDir dir;
  // The data folder isn't made here, so write_seed has to create it.
  const auto data = dir.path() / "data";
  std::string events;
  // Every event carries its own number, which lets the read-back prove order as well as count. The
  // comma goes before each item but the first, as JSON allows no stray one.
  for (int i = 0; i < 300; ++i) {
    if (i > 0) events += ",";
    events +=
        R"({"session_key": "s-1", "event": {"kind": "assistant", "n": )" + std::to_string(i) + "}}";
  }
  auto seed = read_seed_description(
      R"({"sessions": [{"id": "s-1", "title": "A", "repos": ["web"], "status_word": "paused"}],
          "views": [{"id": "v-1", "name": "Mine", "filters": []}],
          "view_display": [{"view_id": "v-1", "config": "{\"mode\":\"list\"}"}],
          "gates": [{"session_key": "s-1", "tool_use_id": "tu-9", "tool_name": "Bash"}],
          "questions": [{"request_id": "q-1", "repo": "s-1", "prompt": "Вопрос: да?"}],
          "events": [)" +
          events + "]}",
      kNow);
  ASSERT_TRUE(seed) << seed.error().message;
  auto report = write_seed(data, *seed);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->events, 300u);
  // The database is new, so seqs start at 1 and 300 events end at 300.
  EXPECT_EQ(report->first_seq, 1);
  EXPECT_EQ(report->last_seq, 300);

  {
    // The inner scope drops the registry handle before core.db is opened below.
    auto registry = registry::Registry::open(data / "registry.db");
    ASSERT_TRUE(registry);
    auto sessions = (*registry)->list_sessions();
    ASSERT_TRUE(sessions && sessions->size() == 1u);
    // Whole records are compared, so the times the reader filled in from kNow must survive storage
    // too.
    EXPECT_EQ((*sessions)[0], seed->sessions[0]);
    auto views = (*registry)->list_views();
    ASSERT_TRUE(views && views->size() == 1u);
    EXPECT_EQ((*views)[0], seed->views[0]);
    auto display = (*registry)->get_view_display("v-1");
    // The first test asks whether the query worked, the second whether a config was found; both
    // must hold before the double dereference.
    ASSERT_TRUE(display && *display);
    EXPECT_EQ(**display, R"({"mode":"list"})");
  }
  auto gates = gate::SqliteGateStore::open(data / "core.db");
  ASSERT_TRUE(gates);
  auto pending = (*gates)->list_pending();
  ASSERT_TRUE(pending && pending->size() == 1u);
  EXPECT_EQ((*pending)[0].tool_use_id, "tu-9");
  // The run store works on the gate store's connection, the same pairing that write_core uses.
  auto runs = store::RunStore::open((*gates)->connection());
  ASSERT_TRUE(runs);
  auto stored = runs->list_stream_events("s-1");
  ASSERT_TRUE(stored && stored->size() == 300u);
  // Index 299 holding n 299 shows that the last event came back last.
  EXPECT_EQ((*stored)[299].event, R"({"kind":"assistant","n":299})");
  auto run = runs->load_run(store::kDesktopRunId);
  ASSERT_TRUE(run && run->questions.size() == 1u);
  EXPECT_EQ(run->questions[0].prompt, "Вопрос: да?");

  // A second seed adds after what is there.
  auto more = write_seed(data, *seed);
  // Session, view and question ids repeat here and must not make the write fail. Events have no id
  // to match on, so they go in again, and the first new one follows 300.
  ASSERT_TRUE(more) << more.error().message;
  EXPECT_EQ(more->first_seq, 301);
}

// The parent "file" is a regular file, so no folder can be made beneath it. An empty description
// is enough because this step fails before a store is opened.
TEST(SeedWriter, AFolderThatCannotBeMadeFailsWithItsPath) {
  testing::TempDir dir;
  dir.write("file", "x");
  auto report = write_seed(dir.path() / "file" / "data", SeedDescription{});
  ASSERT_FALSE(report);
  // Only the leading words are checked, since the rest holds a temporary path and the system's own
  // error text.
  EXPECT_NE(report.error().message.find("data dir "), std::string::npos) << report.error().message;
}

}  // namespace
}  // namespace kelm::seed
