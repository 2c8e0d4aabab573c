// send_input, resolve_gate, set_autonomy, stop_session and delete_session
// against the engine running fake-claude children.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "fake_claude_script.h"
#include "poll_until.h"
#include "util/json.h"

namespace kelm::desktop::testing {
namespace {

namespace fs = std::filesystem;
using kelm::testing::FakeClaudeScript;
using nlohmann::json;
using orchestrator::LiveSessionState;
namespace order = orchestrator::order;

// The operator messages stored under `key`, as their text blocks.
std::vector<std::string> operator_texts(const std::vector<std::string>& events) {
  std::vector<std::string> texts;
  for (const auto& text : events) {
    json event = json::parse(text, nullptr, false);
    // A user event counts as the operator's only when its session_id is null or absent; user
    // events that carry an agent session id are passed over.
    if (event.value("kind", "") != "user" || !event["session_id"].is_null()) continue;
    for (const auto& block : event["message"]["content"]) {
      // Other blocks, such as images, are skipped, so a message with only an image adds nothing to
      // the list.
      if (block.value("type", "") == "text") texts.push_back(block["text"]);
    }
  }
  return texts;
}

// Counts messages and not text blocks, so a message that holds only an image, which operator_texts
// does not show, counts as one here.
std::size_t operator_message_count(const std::vector<std::string>& events) {
  std::size_t count = 0;
  for (const auto& text : events) {
    json event = json::parse(text, nullptr, false);
    count += event.value("kind", "") == "user" && event["session_id"].is_null() ? 1 : 0;
  }
  return count;
}

// One session to start before the input is sent. The prompt steers the fake agent into the wanted
// state: "/exit 0" ends it, "/tool rm x" holds it at a gate, "/hang" keeps it running and "hi"
// leaves it idle.
struct LiveStart {
  std::string key;
  std::string prompt;
  LiveSessionState state;
};

// One case: the sessions to start in order, and the key under which the input must then be stored.
// A max_sessions of 1 is how a case gets a queued session, as the first start takes the only
// place.
struct TargetRow {
  const char* name;
  std::size_t max_sessions;
  std::vector<LiveStart> starts;
  std::string expected;
};

// GoogleTest finds this overload by its name and prints the case's name in messages instead of the
// raw bytes of the struct.
void PrintTo(const TargetRow& row, std::ostream* os) { *os << row.name; }

class InputTargetTest : public AppTest, public ::testing::WithParamInterface<TargetRow> {};

TEST_P(InputTargetTest, SendInputPicksTheSessionThatWaitsForTheOperator) {
  const TargetRow& row = GetParam();
  start(AppOptions{.max_sessions = row.max_sessions});
  for (const auto& live : row.starts) {
    orchestrator::LaunchRequest request;
    request.spawn.key = live.key;
    request.spawn.workdir = project("live-" + live.key).string();
    request.spawn.prompt = live.prompt;
    request.spawn.permission_prompt_tool = "stdio";
    ASSERT_TRUE(engine_->orders.send(order::Start{std::move(request)}));
    // Each session must reach its state before the next one starts. With max_sessions at 1 the
    // order decides which session holds the place and which is queued.
    wait_state(live.key, live.state);
  }
  EXPECT_EQ(call_ok("send_input", {{"sessionKey", "S"}, {"text", "probe"}}), nullptr);
  // The command may answer before the loop has handled the order, so the stored events are read
  // only after this.
  settle();
  // Every key is checked, not only the expected one, so a message sent to two sessions fails the
  // case. "S" is in the list even when it has no live session, since the message is stored under
  // it all the same.
  for (const std::string key : {"S", "S:api", "S:web", "S:zed", "other"}) {
    SCOPED_TRACE(key);
    const bool expected = key == row.expected;
    EXPECT_EQ(operator_texts(stored(key)),
              expected ? std::vector<std::string>{"probe"} : std::vector<std::string>{});
  }
}

// The cases fix the choice for input sent to "S". A live "S" wins, even queued. Otherwise its
// sub-sessions are tried: one at a gate comes before an idle one, a running one before a queued
// one, and among idle ones the first by key, so S:api wins although S:web started first. Queued or
// ended sub-sessions are not chosen, and the message stays with "S". An idle session still holds
// its place, which is why "other" keeps S:web queued when max_sessions is 1.
INSTANTIATE_TEST_SUITE_P(
    Targets, InputTargetTest,
    ::testing::Values(TargetRow{"WaitingBeatsIdleThoughIdleSortsFirst",
                                5,
                                {{"S", "/exit 0", LiveSessionState::kDone},
                                 {"S:api", "hi", LiveSessionState::kIdle},
                                 {"S:web", "/tool rm x", LiveSessionState::kWaitingGate}},
                                "S:web"},
                      TargetRow{"RunningBeatsQueued",
                                1,
                                {{"S:api", "/hang", LiveSessionState::kRunning},
                                 {"S:web", "hi", LiveSessionState::kQueued}},
                                "S:api"},
                      TargetRow{"FirstIdleByKey",
                                5,
                                {{"S:web", "hi", LiveSessionState::kIdle},
                                 {"S:api", "hi", LiveSessionState::kIdle}},
                                "S:api"},
                      TargetRow{"OnlyQueuedSubSessionKeepsTheKey",
                                1,
                                {{"other", "hi", LiveSessionState::kIdle},
                                 {"S:web", "hi", LiveSessionState::kQueued}},
                                "S"},
                      TargetRow{"ALiveKeyWinsEvenQueued",
                                1,
                                {{"S:api", "hi", LiveSessionState::kIdle},
                                 {"S", "hi", LiveSessionState::kQueued}},
                                "S"},
                      TargetRow{"EndedSubSessionsAreNeverChosen",
                                5,
                                {{"S:zed", "/exit 0", LiveSessionState::kDone}},
                                "S"},
                      TargetRow{"NoSessionAtAll", 5, {}, "S"}),
    [](const ::testing::TestParamInfo<TargetRow>& info) { return std::string(info.param.name); });

class SessionOrdersTest : public AppTest {
 protected:
  // The last control_response line the agent read, parsed.
  json last_control_response(const fs::path& log, std::size_t responses) {
    std::vector<json> found;
    const bool arrived = kelm::testing::poll_until(
        [&] {
          // The condition runs again on each poll and reads the whole log anew; without this the
          // same lines would be counted several times.
          found.clear();
          for (const auto& line : kelm::testing::read_lines(log)) {
            json parsed = json::parse(line, nullptr, false);
            if (parsed.value("type", "") == "control_response") found.push_back(parsed);
          }
          // The caller passes how many answers the agent should have had by now. With 3 the wait
          // lasts until the third is in the log, so the second cannot be taken for it.
          return found.size() >= responses;
        },
        kWait);
    if (!arrived) {
      ADD_FAILURE() << "no control response #" << responses;
      // The null value equals none of the expected responses, so the caller's comparison fails as
      // well.
      return json();
    }
    // The outer response is the envelope; the inner one holds the behavior and the message or
    // input that the cases compare.
    return found.back()["response"]["response"];
  }
  // Gives the id that resolve_gate takes as toolUseId. It takes the first open question, so a test
  // should have only one gate open when it calls this.
  std::string wait_question() {
    auto snap = wait_for([](const orchestrator::Snapshot& s) { return !s.questions.empty(); },
                         "a waiting gate");
    return snap.questions.empty() ? std::string() : snap.questions[0].request_id;
  }
  // Makes a registry row without starting an agent. Here key is the issue key and may be empty;
  // the row's own id is what the tests use as the key of the live session.
  registry::SessionRecord make_row(const std::string& key, const fs::path& workdir) {
    auto created = registry_->create_session("t", "Issue", key, {"api"}, workdir.string(), "");
    EXPECT_TRUE(created);
    return *created;
  }
  // Starts a session by an order to the engine, past the commands, and returns once it is in the
  // given state. A failed ASSERT in here leaves only this helper, not the test that called it.
  void start_live(const std::string& key, const fs::path& workdir, const std::string& prompt,
                  LiveSessionState state) {
    orchestrator::LaunchRequest request;
    request.spawn.key = key;
    request.spawn.workdir = workdir.string();
    request.spawn.prompt = prompt;
    request.spawn.permission_prompt_tool = "stdio";
    ASSERT_TRUE(engine_->orders.send(order::Start{std::move(request)}));
    wait_state(key, state);
  }
  // Looks at the current snapshot without waiting. The key must match in full, so an entry "x:api"
  // does not count as "x".
  bool in_snapshot(const std::string& key) {
    auto current = engine_->snapshots.peek();
    for (const auto& session : current->sessions) {
      if (session.key == key) return true;
    }
    return false;
  }
};

TEST_F(SessionOrdersTest, SendInputPassesImagesAndRefusesABadOneBeforeSending) {
  start();
  start_idle("S");
  auto images = json::array({{{"media_type", "image/png"}, {"data", "aGk="}}});
  // The text is empty on purpose: the content checked below is the image block alone, with no
  // empty text block beside it.
  call_ok("send_input", {{"sessionKey", "S"}, {"text", ""}, {"images", images}});
  settle();
  // The agent's own answer may already follow it; the operator's message is
  // the one user event without an agent session id.
  std::vector<json> sent;
  for (const auto& text : stored("S")) {
    json event = json::parse(text);
    if (event.value("kind", "") == "user" && event["session_id"].is_null()) sent.push_back(event);
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(
      sent[0]["message"]["content"],
      (json::array(
          {{{"type", "image"},
            {"source", {{"type", "base64"}, {"media_type", "image/png"}, {"data", "aGk="}}}}})));

  // Taken before the bad call, so that the comparison after it shows whether anything was sent.
  const std::size_t before = operator_message_count(stored("S"));
  // The image lacks its data field. The command must refuse the whole message, including its valid
  // text, and name the images argument in the error.
  auto bad =
      call("send_input",
           {{"sessionKey", "S"}, {"text", "x"}, {"images", {{{"media_type", "image/png"}}}}});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("images"), std::string::npos) << bad.error().message;
  // Had a message been sent in spite of the error, the loop would have handled it by now and the
  // count would differ.
  settle();
  EXPECT_EQ(operator_message_count(stored("S")), before);
  // A null for images is accepted like a missing argument, and the text goes out alone.
  call_ok("send_input", {{"sessionKey", "S"}, {"text", "y"}, {"images", nullptr}});
}

TEST_F(SessionOrdersTest, ResolveGateAnswersTheAgentWithTheOperatorsDecision) {
  const fs::path log = dir_ / "gate.stdin";
  start();
  // The script logs the agent's stdin, which is where last_control_response finds the answers to
  // the gates.
  start_live("S", project("gated", FakeClaudeScript().stdin_log(log).agent().text()), "hi",
             LiveSessionState::kIdle);
  struct Row {
    const char* name;
    json args;  // toolUseId is added
    json response;
  };
  // The input that the fake agent sends with "/tool rm x". An allow without updatedInput must give
  // it back unchanged.
  const json original = {{"command", "rm x"}, {"description", "run"}};
  // A denial without a message, or with one of white space only, gets the default text; the wide
  // space U+3000 counts as white space too. A message with other text is passed on untrimmed, and
  // updatedInput is dropped from a denial just as message is dropped from an allow.
  const Row rows[] = {
      {"no message",
       {{"approve", false}},
       {{"behavior", "deny"}, {"message", "Оператор отклонил — предложи и сделай иначе."}}},
      {"blank message",
       {{"approve", false}, {"message", " \t\u3000"}},
       {{"behavior", "deny"}, {"message", "Оператор отклонил — предложи и сделай иначе."}}},
      {"own message",
       {{"approve", false}, {"message", "  нет  "}, {"updatedInput", {{"a", 1}}}},
       {{"behavior", "deny"}, {"message", "  нет  "}}},
      {"allow drops the message",
       {{"approve", true}, {"message", "ignored"}},
       {{"behavior", "allow"}, {"updatedInput", original}}},
      {"allow with new input",
       {{"approve", true}, {"updatedInput", {{"command", "ls"}}}},
       {{"behavior", "allow"}, {"updatedInput", {{"command", "ls"}}}}},
  };
  std::size_t answered = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    call_ok("send_input", {{"sessionKey", "S"}, {"text", "/tool rm x"}});
    const std::string tool_use_id = wait_question();
    json args = row.args;
    args["toolUseId"] = tool_use_id;
    EXPECT_EQ(call_ok("resolve_gate", args), nullptr);
    // The counter rises before the call, so the first case waits for answer 1, the second for
    // answer 2, and so on in the same log.
    EXPECT_EQ(last_control_response(log, ++answered), row.response);
    // The old question must have left the snapshot before the next round, or wait_question would
    // return its id again.
    wait_for([](const orchestrator::Snapshot& s) { return s.questions.empty(); }, "gate resolved");
    wait_results("S", answered + 1);  // the "hi" turn, then one per row
  }

  call_ok("send_input", {{"sessionKey", "S"}, {"text", "/tool rm x"}});
  const std::string tool_use_id = wait_question();
  // The string "true" is not taken for a boolean; the error names the argument.
  auto bad = call("resolve_gate", {{"toolUseId", tool_use_id}, {"approve", "true"}});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("approve"), std::string::npos) << bad.error().message;
  settle();
  // The refused call has answered nothing: the gate is still open after the loop has caught up.
  EXPECT_EQ(engine_->snapshots.peek()->questions.size(), 1u);
}

TEST_F(SessionOrdersTest, SetAutonomyAllowsOrHoldsTheNextToolUse) {
  start();
  // The row must exist first, because its id becomes the key of the live session and set_autonomy
  // stores the mode in the row as well.
  const auto row = make_row("", project("auto"));
  start_live(row.id, project("auto"), "hi", LiveSessionState::kIdle);

  call_ok("set_autonomy", {{"id", row.id}, {"mode", "all"}});
  EXPECT_EQ((*registry_->get_session(row.id))->autonomy, "all");
  call_ok("send_input", {{"sessionKey", row.id}, {"text", "/tool rm x"}});
  // Nobody calls resolve_gate here, so an action can appear only if the engine allowed the tool by
  // itself.
  auto snap = wait_for([](const orchestrator::Snapshot& s) { return s.actions.size() == 1; },
                       "an automatic allow");
  EXPECT_EQ(snap.actions[0].auto_, "auto");
  EXPECT_EQ(snap.actions[0].decision, "allow");
  // Two results are the "hi" turn and the tool turn. The second tool use is sent only after both,
  // so it begins a turn of its own.
  wait_results(row.id, 2);

  // A word other than off, safe and all is stored as given and held as safe.
  call_ok("set_autonomy", {{"id", row.id}, {"mode", "ALL"}});
  EXPECT_EQ((*registry_->get_session(row.id))->autonomy, "ALL");
  call_ok("send_input", {{"sessionKey", row.id}, {"text", "/tool rm y"}});
  snap =
      wait_for([](const orchestrator::Snapshot& s) { return !s.questions.empty(); }, "a held gate");
  // Still the one action from before: the second tool use was held and not allowed automatically.
  EXPECT_EQ(snap.actions.size(), 1u);
  // The question's repo field carries the session's key.
  EXPECT_EQ(snap.questions[0].repo, row.id);
}

TEST_F(SessionOrdersTest, StopWritesTheNoteThenStopsEveryMatchingEntry) {
  start();
  const fs::path work = project("stop");
  const auto row = make_row("ABC-3", work);
  start_idle(row.id);
  start_idle(row.id + ":api");
  start_idle(row.id + "0");  // another session whose id merely begins alike

  EXPECT_EQ(call_ok("stop_session", {{"id", row.id}}), nullptr);
  // The two records differ after a stop: the live entry ends as failed while the registry row,
  // checked below, says paused.
  wait_state(row.id, LiveSessionState::kFailed);
  wait_state(row.id + ":api", LiveSessionState::kFailed);
  settle();
  // Matching takes the id itself or the id followed by a colon. A plain prefix test would stop
  // this session too.
  EXPECT_EQ(state_of(row.id + "0"), LiveSessionState::kIdle);
  // The note is named after the row's issue key and lies in the row's working folder, not in a
  // folder of the live sessions.
  const fs::path note = work / ".handoff" / "ABC-3.md";
  ASSERT_TRUE(fs::exists(note));
  auto stopped = registry_->get_session(row.id);
  EXPECT_EQ((*stopped)->status_word, "paused");
  EXPECT_EQ((*stopped)->status_text, "прервано оператором");
}

TEST_F(SessionOrdersTest, StopWithoutKeyWritesNoNoteAndAnUnknownIdChangesNothing) {
  start();
  const fs::path work = project("nokey");
  const auto row = make_row("", work);
  start_idle(row.id);
  EXPECT_EQ(call_ok("stop_session", {{"id", row.id}}), nullptr);
  wait_state(row.id, LiveSessionState::kFailed);
  // Without an issue key there is no name for a note, and not even the folder is made.
  EXPECT_FALSE(fs::exists(work / ".handoff"));
  EXPECT_EQ((*registry_->get_session(row.id))->status_word, "paused");

  start_idle("s-other");
  // An unknown id is no error: the command answers null as for a real one, and the settle below
  // gives a wrong stop time to show.
  EXPECT_EQ(call_ok("stop_session", {{"id", "s-404"}}), nullptr);
  settle();
  EXPECT_EQ(state_of("s-other"), LiveSessionState::kIdle);
}

TEST_F(SessionOrdersTest, DeleteRemovesLiveEntriesEventsAndTheRow) {
  start();
  const auto row = make_row("ABC-4", project("del"));
  start_idle(row.id);
  start_idle(row.id + ":api");
  start_idle(row.id + "0");
  // Taken before the delete, and required to be above 0, so that the comparison afterwards proves
  // that the neighbour's events were left alone.
  const std::size_t kept = stored(row.id + "0").size();
  ASSERT_GT(kept, 0u);

  EXPECT_EQ(call_ok("delete_session", {{"id", row.id}}), nullptr);
  // Removed, not stopped: the entries leave the snapshot instead of pausing.
  wait_for(
      [&](const orchestrator::Snapshot&) {
        // Both the session and its sub-session must have left the list; an entry that was merely
        // stopped would still be in it.
        return !in_snapshot(row.id) && !in_snapshot(row.id + ":api");
      },
      "entries removed");
  EXPECT_TRUE(stored(row.id).empty());
  EXPECT_TRUE(stored(row.id + ":api").empty());
  EXPECT_EQ(stored(row.id + "0").size(), kept);
  EXPECT_FALSE(*registry_->get_session(row.id));
  // The row has an issue key, so a stop would have written a note; a delete writes none.
  EXPECT_FALSE(fs::exists(project("del") / ".handoff"));
}

TEST_F(SessionOrdersTest, DeleteTakesWildcardLikeAndMethodKeysLiterally) {
  start();
  // In an SQL LIKE pattern % matches any text and _ any one character. If the id went into a
  // pattern unescaped, deleting "%" would also take "s-1", "s-1:api" and "_"; only "%" and "%:a"
  // may go.
  for (const char* key : {"%", "%:a", "s-1", "s-1:api", "_"}) {
    ASSERT_TRUE(runs_->append_stream_event("desktop", key, "{}"));
  }
  EXPECT_EQ(call_ok("delete_session", {{"id", "%"}}), nullptr);
  EXPECT_TRUE(stored("%").empty());
  EXPECT_TRUE(stored("%:a").empty());
  EXPECT_EQ(stored("s-1").size(), 1u);
  EXPECT_EQ(stored("s-1:api").size(), 1u);
  EXPECT_EQ(stored("_").size(), 1u);

  // A method session has a live entry and events but no registry row.
  const std::string method_key = "lm-plan-1700000000000";
  start_idle(method_key);
  ASSERT_FALSE(stored(method_key).empty());
  // Delete must work from the key alone here, and must not stop early because no row is found.
  EXPECT_EQ(call_ok("delete_session", {{"id", method_key}}), nullptr);
  wait_for([&](const orchestrator::Snapshot&) { return !in_snapshot(method_key); },
           "method entry removed");
  EXPECT_TRUE(stored(method_key).empty());
}

// A session that writes without pause while it is deleted: once the command
// has answered, none of its events is stored any more.
TEST_F(SessionOrdersTest, NoEventIsStoredAfterTheDelete) {
  start();
  const auto row = make_row("", project("busy"));
  // The agent prints its init line, then a flood of 1000000 events, and hangs, so events are very
  // likely still coming in when the delete arrives.
  start_live(
      row.id,
      project("busy-agent", FakeClaudeScript()
                                .out(R"({"type":"system","subtype":"init","session_id":"b"})")
                                .flood(1000000, R"({"type":"rate_limit_event"})")
                                .hang()
                                .text()),
      "", LiveSessionState::kRunning);
  // More than 10 stored events show that the flood has reached the store before the delete begins.
  ASSERT_TRUE(kelm::testing::poll_until([&] { return stored(row.id).size() > 10; }, kWait));
  EXPECT_EQ(call_ok("delete_session", {{"id", row.id}}), nullptr);
  // Checked without a wait: the entry must be out of the snapshot by the time the command answers.
  EXPECT_FALSE(in_snapshot(row.id));
  // Gives the loop the chance to handle what was still pending, so that an event stored late would
  // be seen by the check below.
  settle();
  EXPECT_TRUE(stored(row.id).empty());
}

// A Start of the session that the loop has not taken yet when the delete
// comes: the session does not live on after the delete.
TEST_F(SessionOrdersTest, AStartStillQueuedForTheDeletedSessionIsTakenOutToo) {
  start();
  // Whether the loop has already taken a Start when the delete comes depends on timing, so the
  // race is run several times, each time with a fresh row.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const auto row = make_row("", project("late-" + std::to_string(round)));
    orchestrator::LaunchRequest request;
    request.spawn.key = row.id;
    request.spawn.workdir = project("late-agent").string();
    request.spawn.prompt = "hi";
    // The request is copied into the order and not moved, because it is used again below with the
    // sub-session's key.
    ASSERT_TRUE(engine_->orders.send(order::Start{request}));
    request.spawn.key = row.id + ":api";
    ASSERT_TRUE(engine_->orders.send(order::Start{request}));
    EXPECT_EQ(call_ok("delete_session", {{"id", row.id}}), nullptr);
    EXPECT_FALSE(in_snapshot(row.id));
    EXPECT_FALSE(in_snapshot(row.id + ":api"));
    // A Start that had slipped past the delete would be handled here and leave events behind.
    settle();
    EXPECT_TRUE(stored(row.id).empty());
    EXPECT_TRUE(stored(row.id + ":api").empty());
  }
}

TEST_F(SessionOrdersTest, AfterTheLoopIsGoneOrdersFailButStopAndDeleteFinish) {
  start(AppOptions{.run_loop = false});
  const fs::path work = project("gone");
  const auto row = make_row("ABC-5", work);
  // No agent can run without the loop, so an event is put into the store directly to give the
  // delete something to remove.
  ASSERT_TRUE(runs_->append_stream_event("desktop", row.id, "{}"));

  const std::pair<const char*, json> failing[] = {
      {"send_input", {{"sessionKey", row.id}, {"text", "x"}}},
      {"resolve_gate", {{"toolUseId", "toolu_1"}, {"approve", true}}},
      {"set_autonomy", {{"id", row.id}, {"mode", "all"}}},
  };
  for (const auto& [name, args] : failing) {
    SCOPED_TRACE(name);
    auto result = call(name, args);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "channel closed");
  }
  // The failed order has left the row alone: the mode "all" was not stored, though the command got
  // it for an existing row.
  EXPECT_EQ((*registry_->get_session(row.id))->autonomy, "safe");

  // Stop and delete do their work on the note, the row and the events without the loop, so a
  // closed channel must not turn their answers into errors.
  EXPECT_EQ(call_ok("stop_session", {{"id", row.id}}), nullptr);
  EXPECT_TRUE(fs::exists(work / ".handoff" / "ABC-5.md"));
  EXPECT_EQ((*registry_->get_session(row.id))->status_word, "paused");
  EXPECT_EQ(call_ok("delete_session", {{"id", row.id}}), nullptr);
  EXPECT_FALSE(*registry_->get_session(row.id));
  EXPECT_TRUE(stored(row.id).empty());
}

}  // namespace
}  // namespace kelm::desktop::testing
