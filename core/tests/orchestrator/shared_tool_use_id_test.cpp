// Two sessions whose agents name their tool uses alike. The real agent's ids
// are random, so two of its children never share one; the fake numbers them
// "toolu_<turn>_<n>" in every process unless FAKE_CLAUDE_UNIQUE_TOOL_IDS=1.
// The gates know a request by its tool use id alone (the store's unique
// column, the hub's waiters, the owners), so a second session asking with an
// id already seen is mistaken for the first one asking again. The first two
// tests pin what that does today, so a change of the gate keys shows here;
// the last shows that ids unique per agent keep the sessions apart.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "fake_claude_script.h"
#include "scoped_env.h"

namespace kelm::orchestrator::testing {
namespace {

using kelm::testing::FakeClaudeScript;
using kelm::testing::read_lines;
using kelm::testing::ScopedEnv;

class SharedToolUseIdTest : public EngineTest {
 protected:
  // Starts `key` on the default agent with `prompt`; its stdin goes to a log.
  std::filesystem::path start_agent(EngineRun& run, const std::string& key,
                                    const std::string& prompt) {
    const auto log = dir_ / (key + ".stdin");
    run.send(order::Start{
        launch(key, workdir(key, FakeClaudeScript().stdin_log(log).agent().text()), prompt)});
    return log;
  }
};

bool waits(const Snapshot& s, const std::string& key) {
  return is(s, key, LiveSessionState::kWaitingGate);
}

// The stdin lines of a log once there are `count` of them (or the wait ran out).
std::vector<std::string> wait_lines(const std::filesystem::path& log, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (read_lines(log).size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return read_lines(log);
}

bool has_gate_event(const std::vector<std::string>& events) {
  for (const auto& text : events) {
    if (text.find(R"("kind":"gate")") != std::string::npos) return true;
  }
  return false;
}

const char* const kDroppedWaiter =
    R"({"response":{"request_id":"req-1-1","response":{"behavior":"deny","message":"kelm gate error: gate: waiter dropped before decision"},"subtype":"success"},"type":"control_response"})";

TEST_F(SharedToolUseIdTest, AnotherSessionsEarlierDecisionAnswersTheLaterRequestUnasked) {
  use_fake_claude();
  auto& run = start_engine();
  start_agent(run, "s-a", "/tool touch a");
  run.wait_for([](const Snapshot& s) { return waits(s, "s-a"); }, "a waits");
  run.send(order::ResolveGate{"toolu_1_1", gate::Allow{}});
  run.wait_for([](const Snapshot& s) { return is(s, "s-a", LiveSessionState::kIdle); }, "a idle");

  const auto log_b = start_agent(run, "s-b", "/tool rm -rf b");
  Snapshot snap =
      run.wait_for([](const Snapshot& s) { return is(s, "s-b", LiveSessionState::kIdle); }, "b");
  // The allow of "touch a" runs "rm -rf b": no card, no gate event, no operator.
  EXPECT_TRUE(snap.questions.empty());
  EXPECT_FALSE(has_gate_event(stored("s-b")));
  EXPECT_EQ(
      wait_lines(log_b, 2)[1],
      R"({"response":{"request_id":"req-1-1","response":{"behavior":"allow","updatedInput":{"command":"rm -rf b","description":"run"}},"subtype":"success"},"type":"control_response"})");
}

TEST_F(SharedToolUseIdTest, ALaterRequestWithTheSameIdTakesTheWaitingGateOfTheFirst) {
  use_fake_claude();
  auto& run = start_engine();
  const auto log_a = start_agent(run, "s-a", "/tool touch a");
  run.wait_for([](const Snapshot& s) { return waits(s, "s-a"); }, "a waits");
  const auto log_b = start_agent(run, "s-b", "/tool rm -rf b");
  Snapshot snap = run.wait_for([](const Snapshot& s) { return waits(s, "s-b"); }, "b waits");

  // Only the second request is listed, and the first agent is denied at once
  // with a gate error although the operator decided nothing.
  ASSERT_EQ(snap.questions.size(), 1u);
  EXPECT_EQ(snap.questions[0].repo, "s-b");
  EXPECT_EQ(wait_lines(log_a, 2)[1], kDroppedWaiter);

  // The operator's one decision goes to the second agent.
  run.send(order::ResolveGate{"toolu_1_1", gate::Deny{"нельзя"}});
  EXPECT_EQ(
      wait_lines(log_b, 2)[1],
      R"({"response":{"request_id":"req-1-1","response":{"behavior":"deny","message":"нельзя"},"subtype":"success"},"type":"control_response"})");
  EXPECT_EQ(read_lines(log_a).size(), 2u);
}

TEST_F(SharedToolUseIdTest, IdsUniquePerAgentKeepEachGateWithItsSession) {
  ScopedEnv env;
  env.set("FAKE_CLAUDE_UNIQUE_TOOL_IDS", "1");
  use_fake_claude();
  auto& run = start_engine();
  const auto log_a = start_agent(run, "s-a", "/tool touch a");
  run.wait_for([](const Snapshot& s) { return waits(s, "s-a"); }, "a waits");
  const auto log_b = start_agent(run, "s-b", "/tool rm -rf b");
  Snapshot snap = run.wait_for(
      [](const Snapshot& s) { return waits(s, "s-b") && s.questions.size() == 2; }, "both wait");

  std::map<std::string, std::string> id_of;  // session key -> tool use id
  for (const auto& question : snap.questions) {
    EXPECT_EQ(question.request_id.rfind("toolu_", 0), 0u) << question.request_id;
    id_of[question.repo] = question.request_id;
  }
  ASSERT_EQ(id_of.size(), 2u);
  EXPECT_NE(id_of["s-a"], id_of["s-b"]);

  run.send(order::ResolveGate{id_of["s-b"], gate::Deny{"нельзя"}});
  run.send(order::ResolveGate{id_of["s-a"], gate::Allow{}});
  EXPECT_NE(wait_lines(log_a, 2)[1].find(R"("behavior":"allow")"), std::string::npos);
  EXPECT_NE(wait_lines(log_b, 2)[1].find(R"("message":"нельзя")"), std::string::npos);
}

}  // namespace
}  // namespace kelm::orchestrator::testing
