// The engine and the end of real fake-claude children: a session ends after
// its child's last line, and a gate ends with the child that asked.
#include <gtest/gtest.h>

#include <thread>

#include "engine_fixture.h"
#include "fake_claude_script.h"
#include "poll_until.h"
#include "util/json.h"

namespace kelm::orchestrator::testing {
namespace {

using kelm::testing::FakeClaudeScript;
using kelm::testing::read_lines;

using ChildEndEngineTest = EngineTest;

std::vector<std::string> kinds(const std::vector<std::string>& events) {
  std::vector<std::string> out;
  for (const auto& text : events) out.push_back(util::json_parse(text)->value("kind", "?"));
  return out;
}

// A fake agent that prints its result and exits at once, many times over:
// whenever the session shows as ended, its result is already in.
TEST_F(ChildEndEngineTest, ASessionEndsOnlyAfterItsResult) {
  use_fake_claude();
  auto& run = start_engine();
  const std::string script =
      FakeClaudeScript()
          .out(R"({"type":"system","subtype":"init","session_id":"sid"})")
          .out(R"({"type":"result","subtype":"success","is_error":false,"result":"done"})")
          .exit(0)
          .text();
  constexpr int kRounds = 30;
  for (int i = 0; i < kRounds; ++i) {
    const std::string key = "s-" + std::to_string(i);
    run.send(order::Start{launch(key, workdir(key, script), "")});
  }
  for (int i = 0; i < kRounds; ++i) {
    const std::string key = "s-" + std::to_string(i);
    SCOPED_TRACE(key);
    run.wait_for([&](const Snapshot& s) { return is(s, key, LiveSessionState::kDone); }, key);
    EXPECT_EQ(kinds(stored(key)), (std::vector<std::string>{"init", "result"}));
  }
}

// Stop while a gate waits: the gate leaves the list and its task returns;
// the operator's later decision is stored and logged, but the session's next
// child, which never asked, gets nothing of it.
TEST_F(ChildEndEngineTest, AGateEndsWithTheChildThatAsked) {
  use_fake_claude();
  auto& run = start_engine();
  run.send(order::Start{launch("s-1", workdir("s-1"), "/tool touch x")});
  run.wait_for([](const Snapshot& s) { return is(s, "s-1", LiveSessionState::kWaitingGate); },
               "gate");
  ASSERT_EQ(run.engine().gates->waiting(), 1u);

  run.send(order::Stop{"s-1"});
  Snapshot snap =
      run.wait_for([](const Snapshot& s) { return is(s, "s-1", LiveSessionState::kFailed); });
  EXPECT_TRUE(snap.questions.empty());
  EXPECT_TRUE(stores_.runs->load_run("desktop")->questions.empty());
  EXPECT_TRUE(kelm::testing::poll_until([&] { return run.engine().gates->waiting() == 0; },
                                        std::chrono::seconds(20)));

  // The session is resumed: a new child under the same key.
  const auto log = dir_ / "resumed.stdin";
  run.send(order::Start{
      launch("s-1", workdir("s-1b", FakeClaudeScript().stdin_log(log).agent().text()), "hello")});
  run.wait_for([](const Snapshot& s) { return is(s, "s-1", LiveSessionState::kIdle); }, "idle");

  run.send(order::ResolveGate{"toolu_1_1", gate::Allow{}});
  snap = run.wait_for([](const Snapshot& s) { return s.actions.size() == 1; }, "logged");
  EXPECT_EQ(snap.actions[0].request_id, "toolu_1_1");
  EXPECT_TRUE(is(snap, "s-1", LiveSessionState::kIdle));
  EXPECT_EQ(kinds(stored("s-1")).back(), "gate-resolved");
  // Time for a stray answer to arrive, then only the resumed prompt is there.
  run.send(order::SendInput{"s-1", "again", {}});
  run.wait_for([&](const Snapshot&) { return read_lines(log).size() >= 2; }, "second input");
  EXPECT_EQ(
      read_lines(log),
      (std::vector<std::string>{
          R"({"message":{"content":[{"text":"hello","type":"text"}],"role":"user"},"type":"user"})",
          R"({"message":{"content":[{"text":"again","type":"text"}],"role":"user"},"type":"user"})",
      }));
}

// A child whose stdin fails is killed; the session ends when it is reaped,
// and until then keeps its launch slot.
TEST_F(ChildEndEngineTest, AChildWhoseStdinFailsEndsWhenReaped) {
  use_fake_claude();
  config_.max_sessions = 1;
  auto& run = start_engine();
  run.send(order::Start{launch(
      "s-1", workdir("s-1", FakeClaudeScript().close_stdin().out(R"({"type":"x"})").hang().text()),
      "")});
  run.wait_for([](const Snapshot& s) { return is(s, "s-1", LiveSessionState::kStarting); });
  wait_stored("s-1", 1);
  run.send(order::Start{launch("s-2", workdir("s-2"), "hi")});
  run.send(order::SendInput{"s-1", "anyone?", {}});
  Snapshot snap = run.wait_for(
      [](const Snapshot& s) { return is(s, "s-1", LiveSessionState::kFailed); }, "killed");
  EXPECT_EQ(find_session(snap, "s-1")->exit_code, std::nullopt);
  run.wait_for([](const Snapshot& s) { return is(s, "s-2", LiveSessionState::kIdle); }, "s-2");
}

}  // namespace
}  // namespace kelm::orchestrator::testing
