// The engine loop end to end with fake-claude children started through the
// real transport.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "fake_claude_script.h"
#include "util/json.h"

namespace kelm::orchestrator::testing {
namespace {

using kelm::testing::FakeClaudeScript;
using kelm::testing::read_lines;
using nlohmann::json;

using AgentEngineTest = EngineTest;

// Maps each stored event line to its "kind" member, keeping the order, so a test can compare a
// whole session history with one list. An event without that member shows up as "?". REQUIRES:
// each text parses as JSON.
std::vector<std::string> kinds(const std::vector<std::string>& events) {
  std::vector<std::string> out;
  for (const auto& text : events) out.push_back(util::json_parse(text)->value("kind", "?"));
  return out;
}

// Two steps on one child: the first turn ends with the session idle and the child still alive,
// then a second input makes the child exit.
TEST_F(AgentEngineTest, ATurnRunsAndGoesIdleThenTheExitCompletes) {
  use_fake_claude();
  auto& run = start_engine();
  run.send(order::Start{launch("s-1", workdir("s-1"), "hello")});
  Snapshot snap =
      run.wait_for([](const Snapshot& s) { return is(s, "s-1", LiveSessionState::kIdle); }, "idle");
  auto session = find_session(snap, "s-1");
  EXPECT_EQ(session->session_id, "00000000-0000-4000-8000-000000000001");
  // The session already has its id here, yet an idle session is expected to carry no start time.
  EXPECT_EQ(session->started_at, std::nullopt);
  EXPECT_EQ(kinds(stored("s-1")), (std::vector<std::string>{"init", "assistant", "result"}));
  EXPECT_GT(snap.credit.used, 100u);

  // The fake agent takes this input as an order to exit with code 0, which is what turns idle into
  // kDone rather than kFailed.
  run.send(order::SendInput{"s-1", "/exit 0", {}});
  snap =
      run.wait_for([](const Snapshot& s) { return is(s, "s-1", LiveSessionState::kDone); }, "done");
  EXPECT_EQ(find_session(snap, "s-1")->exit_code, 0);
  EXPECT_EQ(std::string(status_word(find_session(snap, "s-1")->state)), "completed");
  // The stored tab is checked apart from the snapshot because the two use different words for the
  // same end: "completed" from status_word, "done" in the stored run.
  auto tabs = stores_.runs->load_run("desktop")->tabs;
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(tabs[0].state, "done");
  EXPECT_EQ(tabs[0].session_id, "00000000-0000-4000-8000-000000000001");
}

// An idle session still holds its launch slot, since its child lives on. Six starts therefore give
// five idle sessions and one queued, and s-6 moves when a child ends, not when a turn ends. The
// test sets no max_sessions itself, so it rests on the fixture's configuration allowing five.
TEST_F(AgentEngineTest, SixthStartWaitsAndStartsWhenARunningChildEnds) {
  use_fake_claude();
  auto& run = start_engine();
  for (int i = 1; i <= 6; ++i) {
    const std::string key = "s-" + std::to_string(i);
    run.send(order::Start{launch(key, workdir(key), "hi")});
  }
  Snapshot snap = run.wait_for(
      [](const Snapshot& s) {
        for (int i = 1; i <= 5; ++i) {
          if (!is(s, "s-" + std::to_string(i), LiveSessionState::kIdle)) return false;
        }
        return true;
      },
      "five idle");
  EXPECT_EQ(std::string(status_word(find_session(snap, "s-6")->state)), "queued");

  // Stopping any one of the five would free a slot; s-3 has no special role.
  run.send(order::Stop{"s-3"});
  snap = run.wait_for([](const Snapshot& s) { return is(s, "s-6", LiveSessionState::kIdle); },
                      "s-6 runs");
  auto three = find_session(snap, "s-3");
  // A stopped session reads "paused" and has no exit code, unlike a child that exits by itself and
  // leaves its code.
  EXPECT_EQ(std::string(status_word(three->state)), "paused");
  EXPECT_EQ(three->exit_code, std::nullopt);
}

// With a single slot taken by s-a, s-b has no child yet when its extra input arrives. The input
// has to be kept and written after the launch prompt, neither lost nor put ahead of it.
TEST_F(AgentEngineTest, InputForAQueuedSessionFollowsThePromptOnStdin) {
  use_fake_claude();
  config_.max_sessions = 1;
  auto& run = start_engine();
  run.send(order::Start{launch("s-a", workdir("s-a"), "first")});
  const auto log = dir_ / "b.stdin";
  run.send(order::Start{launch(
      "s-b", workdir("s-b", FakeClaudeScript().stdin_log(log).agent().text()), "resume me")});
  run.send(order::SendInput{"s-b", "next", {}});
  run.wait_for([](const Snapshot& s) { return is(s, "s-a", LiveSessionState::kIdle); });
  // Ends s-a's child, which frees the slot s-b is waiting for.
  run.send(order::SendInput{"s-a", "/exit 0", {}});
  run.wait_for(
      [](const Snapshot& s) {
        auto b = find_session(s, "s-b");
        return b && b->state == LiveSessionState::kIdle && b->session_id;
      },
      "s-b answered");
  // The second turn may still be running; wait for both lines.
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  // Reaching the deadline just ends the loop; the comparison below then fails and shows the lines
  // that did arrive.
  while (read_lines(log).size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The lines are compared as exact text, so the order of the JSON keys counts as well as the
  // order of the messages.
  EXPECT_EQ(
      read_lines(log),
      (std::vector<std::string>{
          R"({"message":{"content":[{"text":"resume me","type":"text"}],"role":"user"},"type":"user"})",
          R"({"message":{"content":[{"text":"next","type":"text"}],"role":"user"},"type":"user"})",
      }));
}

// The folder is named but not created, so the launch itself fails. The session stays in the
// snapshot as "paused", with the reason in its watchdog text.
TEST_F(AgentEngineTest, AStartInAMissingFolderFailsWithTheTransportText) {
  use_fake_claude();
  auto& run = start_engine();
  run.send(order::Start{launch("s-1", (dir_ / "missing").string(), "x")});
  Snapshot snap = run.settle();
  auto session = find_session(snap, "s-1");
  ASSERT_TRUE(session);
  EXPECT_EQ(std::string(status_word(session->state)), "paused");
  // rfind with position 0 is a prefix test. The rest of the message is left open and printed on
  // failure.
  EXPECT_EQ(session->watchdog.rfind("claude не стартовал: transport: spawn failed: ", 0), 0u)
      << session->watchdog;
}

// The child answers once and then gets no more input, so an idle session counts as making no
// progress. The tick is a tenth of the limit, so the overrun is noticed soon after it happens.
TEST_F(AgentEngineTest, WatchdogStopsASilentIdleChild) {
  use_fake_claude();
  config_.watchdog.no_progress = std::chrono::seconds(1);
  config_.watchdog.tick = std::chrono::milliseconds(100);
  auto& run = start_engine();
  run.send(order::Start{launch("s-1", workdir("s-1"), "hello")});
  Snapshot snap = run.wait_for(
      [](const Snapshot& s) { return is(s, "s-1", LiveSessionState::kFailed); }, "stopped");
  auto session = find_session(snap, "s-1");
  EXPECT_EQ(session->watchdog, "нет прогресса > 1s — авто-стоп + отчёт");
  EXPECT_EQ(session->exit_code, std::nullopt);
  EXPECT_EQ(std::string(status_word(session->state)), "paused");
}

// Both limits are one second, so either could explain the stop; the message has to name the wall
// clock.
TEST_F(AgentEngineTest, WatchdogWallClockWinsOverNoProgress) {
  use_fake_claude();
  config_.watchdog.no_progress = std::chrono::seconds(1);
  config_.watchdog.wall_clock = std::chrono::seconds(1);
  config_.watchdog.tick = std::chrono::milliseconds(100);
  auto& run = start_engine();
  run.send(order::Start{launch("s-1", workdir("s-1"), "hello")});
  Snapshot snap = run.wait_for(
      [](const Snapshot& s) { return is(s, "s-1", LiveSessionState::kFailed); }, "stopped");
  EXPECT_EQ(find_session(snap, "s-1")->watchdog, "wall-clock 1s превышен — авто-стоп + отчёт");
}

// Nobody resolves the gate here: waiting for the operator does not suspend the no-progress limit.
// The first wait makes sure the session had reached the gate before it was stopped.
TEST_F(AgentEngineTest, WatchdogStopsASessionWaitingAtAGate) {
  use_fake_claude();
  config_.watchdog.no_progress = std::chrono::seconds(1);
  config_.watchdog.tick = std::chrono::milliseconds(100);
  auto& run = start_engine();
  run.send(order::Start{launch("s-1", workdir("s-1"), "/tool touch x")});
  run.wait_for([](const Snapshot& s) { return is(s, "s-1", LiveSessionState::kWaitingGate); },
               "gate");
  Snapshot snap = run.wait_for(
      [](const Snapshot& s) { return is(s, "s-1", LiveSessionState::kFailed); }, "stopped");
  EXPECT_EQ(find_session(snap, "s-1")->watchdog, "нет прогресса > 1s — авто-стоп + отчёт");
}

// The limit is recognised from the text of an error result, and it holds back the whole engine,
// not just the session that hit it.
TEST_F(AgentEngineTest, RateLimitResultOfTheAgentHoldsNewLaunches) {
  use_fake_claude();
  auto& run = start_engine();
  run.send(order::Start{launch(
      "s-1", workdir("s-1"),
      "/error API Error: Request rejected (429) · This request would exceed your account's rate "
      "limit. Please try again later.")});
  Snapshot snap = run.wait_for([](const Snapshot& s) { return s.credit.limited; }, "limited");
  EXPECT_TRUE(find_session(snap, "s-1")->rate_limited);
  EXPECT_TRUE(snap.credit.limited_until.has_value());
  EXPECT_GT(snap.credit.used, 0u);
  // Just one other session exists, well below the five that ran side by side above, so it is the
  // rate limit and not a lack of slots that keeps s-2 queued.
  run.send(order::Start{launch("s-2", workdir("s-2"), "hi")});
  snap = run.settle();
  EXPECT_TRUE(is(snap, "s-2", LiveSessionState::kQueued));
}

// Polls the log every 5 ms until it has `count` lines or kWait has passed, then reads it once
// more. The result can be longer than `count`, or shorter after a timeout.
std::vector<std::string> wait_lines(const std::filesystem::path& log, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (read_lines(log).size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return read_lines(log);
}

TEST_F(AgentEngineTest, AnAllowedGateRunsTheAgentsTool) {
  use_fake_claude();
  auto& run = start_engine();
  const auto log = dir_ / "stdin";
  run.send(order::Start{launch(
      "s-1", workdir("s-1", FakeClaudeScript().stdin_log(log).agent().text()), "/tool touch x")});
  Snapshot snap = run.wait_for([](const Snapshot& s) { return !s.questions.empty(); }, "gate");
  EXPECT_EQ(snap.questions[0].prompt, "Bash: touch x");
  EXPECT_EQ(snap.questions[0].request_id, "toolu_1_1");
  EXPECT_TRUE(is(snap, "s-1", LiveSessionState::kWaitingGate));
  run.send(order::ResolveGate{"toolu_1_1", gate::Allow{}});
  run.wait_for([](const Snapshot& s) { return is(s, "s-1", LiveSessionState::kIdle); }, "idle");
  EXPECT_EQ(
      wait_lines(log, 2)[1],
      R"({"response":{"request_id":"req-1-1","response":{"behavior":"allow","updatedInput":{"command":"touch x","description":"run"}},"subtype":"success"},"type":"control_response"})");
  auto events = stored("s-1");
  EXPECT_EQ(kinds(events), (std::vector<std::string>{"init", "assistant", "gate", "gate-resolved",
                                                     "user", "result"}));
  // Index 4 is the "user" event of the list above, which carries the tool's output.
  EXPECT_NE(events[4].find("ran: touch x"), std::string::npos) << events[4];
}

// A denial does not end the session: the agent gets the operator's text as a failed tool result,
// finishes its turn and goes idle.
TEST_F(AgentEngineTest, ADeniedGateReachesTheAgentAsAToolError) {
  use_fake_claude();
  auto& run = start_engine();
  run.send(order::Start{launch("s-1", workdir("s-1"), "/tool rm -rf /")});
  run.wait_for([](const Snapshot& s) { return !s.questions.empty(); }, "gate");
  run.send(order::ResolveGate{"toolu_1_1", gate::Deny{"нельзя"}});
  run.wait_for([](const Snapshot& s) { return is(s, "s-1", LiveSessionState::kIdle); }, "idle");
  const auto events = stored("s-1");
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(util::json_parse(events[4])->at("message").at("content")[0],
            (json{{"content", "нельзя"},
                  {"is_error", true},
                  {"tool_use_id", "toolu_1_1"},
                  {"type", "tool_result"}}));
}

TEST_F(AgentEngineTest, AutonomyAllAllowsAtOnceButAQuestionStillWaits) {
  use_fake_claude();
  auto& run = start_engine();
  // Sent before the session is started, so the setting has to be kept for the key until the child
  // asks.
  run.send(order::SetAutonomy{"s-1", gate::Autonomy::kAll});
  run.send(order::Start{launch("s-1", workdir("s-1"),
                               "/tool touch x\n/tool_json AskUserQuestion "
                               R"({"questions":[{"question":"Цвет?"}]})")});
  // The automatic allow is announced and resolved at once; the question stays.
  Snapshot snap = run.wait_for(
      [](const Snapshot& s) {
        // The prompt is checked as well as the count, because the automatically allowed gate may
        // itself be the one question listed for a moment.
        return s.questions.size() == 1 && s.questions[0].prompt == "Вопрос: Цвет?";
      },
      "question");
  ASSERT_EQ(snap.actions.size(), 1u);
  EXPECT_EQ(snap.actions[0].auto_, "auto");
  // An answer is an allow with replaced input: the questions again, plus answers keyed by the
  // question's text. The action's `why` is built from that pair, giving "Цвет?: синий".
  json answered = {{"questions", {{{"question", "Цвет?"}}}}, {"answers", {{"Цвет?", "синий"}}}};
  run.send(order::ResolveGate{snap.questions[0].request_id, gate::Allow{answered}});
  snap = run.wait_for([](const Snapshot& s) { return is(s, "s-1", LiveSessionState::kIdle); });
  ASSERT_EQ(snap.actions.size(), 2u);
  EXPECT_EQ(snap.actions[1].why, "Цвет?: синий");
  EXPECT_EQ(snap.actions[1].auto_, "operator");
}

}  // namespace
}  // namespace kelm::orchestrator::testing
