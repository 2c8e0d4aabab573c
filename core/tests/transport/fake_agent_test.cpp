// The default conversation of fake-claude, through the real transport: the
// behaviour of the real agent that later tests rely on.
#include <gtest/gtest.h>

#include <algorithm>

#include "transport/stream_json.h"
#include "transport_fixture.h"

namespace kelm::transport {
namespace {

using nlohmann::json;
using testing::describe;
using testing::drain_events;
using testing::FakeChildTest;
using testing::next_event;
using testing::next_of;
using namespace std::chrono_literals;

// These tests hold the conversation in steps: `until` reads one stretch of events, `kinds` turns
// it into a short string to compare, and the test then answers a permission request, sends another
// message or calls `end_input`. Events are consumed as they are read, so each `until` continues
// where the one before stopped.
class FakeAgentTest : public FakeChildTest {
 protected:
  // Events up to and including the next one of `Kind`.
  template <typename Kind>
  std::vector<TransportEvent> until(util::Receiver<TransportEvent>& events) {
    std::vector<TransportEvent> seen;
    while (auto event = next_event(events)) {
      seen.push_back(std::move(*event));
      if (std::holds_alternative<Kind>(seen.back())) return seen;
    }
    // ADD_FAILURE rather than an ASSERT, because gtest's fatal assertions only work in functions
    // returning void. The test therefore carries on with whatever was collected, which may be
    // nothing.
    ADD_FAILURE() << "no such event; got:\n" << describe(seen);
    return seen;
  }

  static std::string kinds(const std::vector<TransportEvent>& events) {
    // Indexed by the variant's `index()`, so the order must match the alternatives of
    // TransportEvent; a new or moved alternative needs the same change here. An Init, an Assistant
    // and a ControlRequest give "init assistant control".
    static const char* names[] = {"init",    "assistant", "user", "result", "control",
                                  "unknown", "stderr",    "exit", "error"};
    std::string out;
    for (const auto& e : events) out += std::string(out.empty() ? "" : " ") + names[e.index()];
    return out;
  }

  // Stdin is fed from both queues, so both are closed to let the agent see the end of its input
  // and exit by itself.
  void end_input(SpawnedChild& child) {
    child.input.close();
    child.control.close();
  }
};

TEST_F(FakeAgentTest, PermissionRequestsComeOneAtATime) {
  auto child = spawn_ok(config("k1", "/tool touch a\n/tool touch b"));
  auto first = until<event::ControlRequest>(child.events);
  EXPECT_EQ(kinds(first), "init assistant control");
  const auto& request = std::get<event::ControlRequest>(first.back());
  EXPECT_EQ(request.request["tool_name"], "Bash");
  EXPECT_EQ(request.request["input"]["command"], "touch a");
  std::optional<TransportEvent> early;
  // Both tools came in one prompt, so 200 ms of silence here shows that the second request waits
  // for the answer to the first.
  EXPECT_EQ(child.events.receive_for(200ms, early), util::ReceiveStatus::kTimeout)
      << describe(*early);

  // The allowed input differs from the requested "touch a"; the tool result below then shows that
  // the agent runs the input from the answer, not its own.
  child.control.send(stream_json::control_response_allow(
      request.request_id, json{{"command", "touch changed"}, {"description", "run"}}));
  auto second = until<event::ControlRequest>(child.events);
  EXPECT_EQ(kinds(second), "user assistant control");
  EXPECT_EQ(std::get<event::User>(second[0]).message["content"][0]["content"],
            "ran: touch changed");
  child.control.send(stream_json::control_response_deny(
      std::get<event::ControlRequest>(second.back()).request_id, "not that"));
  // A denial does not break off the turn: its text becomes the content of a failed tool result,
  // and the turn still closes with a result.
  auto rest = until<event::Result>(child.events);
  EXPECT_EQ(kinds(rest), "user result");
  const auto& denied = std::get<event::User>(rest[0]).message["content"][0];
  EXPECT_EQ(denied["is_error"], true);
  EXPECT_EQ(denied["content"], "not that");
  EXPECT_EQ(std::get<event::Result>(rest[1]).raw["usage"]["cache_read_input_tokens"], 0);
  end_input(child);
  EXPECT_EQ(describe(drain_events(child.events)), "Exit(0)\n");
}

TEST_F(FakeAgentTest, EveryTurnStartsWithInitAndEndsWithResult) {
  // Three commands in one message make one turn: each /say adds an assistant event, while /usage
  // adds none and only sets the numbers in the result.
  auto c = config("k1", "/say one\n/say two\n/usage 500 7");
  c.extra_args = {"--resume", "sess-42"};
  auto child = spawn_ok(c);
  auto turn = until<event::Result>(child.events);
  EXPECT_EQ(kinds(turn), "init assistant assistant result");
  EXPECT_EQ(std::get<event::Init>(turn[0]).session_id, "sess-42");
  EXPECT_EQ(std::get<event::Result>(turn[3]).raw["usage"]["input_tokens"], 500);
  child.input.send(UserInput{"", {}});  // an empty content list is a whole turn
  EXPECT_EQ(kinds(until<event::Result>(child.events)), "init assistant result");
  end_input(child);
  EXPECT_EQ(describe(drain_events(child.events)), "Exit(0)\n");
}

TEST_F(FakeAgentTest, ClosingStdinDuringAPermissionRequestFailsTheToolThenExits) {
  auto child = spawn_ok(config("k1", "/tool touch a"));
  // The request must be pending before the input closes, or the test would not reach the case it
  // is about.
  until<event::ControlRequest>(child.events);
  end_input(child);
  auto rest = drain_events(child.events);
  // The exit may overtake the last stdout lines.
  auto exit = std::find_if(rest.begin(), rest.end(),
                           [](const auto& e) { return std::holds_alternative<event::Exit>(e); });
  ASSERT_NE(exit, rest.end());
  EXPECT_EQ(describe(*exit), "Exit(0)");
  rest.erase(exit);
  ASSERT_EQ(kinds(rest), "user assistant result");
  EXPECT_EQ(std::get<event::User>(rest[0]).message["content"][0]["content"],
            "Tool permission request failed: AbortError: Tool permission stream closed before "
            "response received");
}

TEST_F(FakeAgentTest, LastResultWithErrorMakesExitCodeOne) {
  auto child = spawn_ok(config("k1", "/error API Error: 529 Overloaded."));
  auto turn = until<event::Result>(child.events);
  const auto& result = std::get<event::Result>(turn.back());
  // The subtype stays "success" even for a failed turn, so `is_error` is what tells the failure
  // and goes with exit code 1.
  EXPECT_TRUE(result.is_error);
  EXPECT_EQ(result.subtype, "success");
  EXPECT_EQ(result.raw["result"], "API Error: 529 Overloaded.");
  end_input(child);
  EXPECT_EQ(describe(drain_events(child.events)), "Exit(1)\n");
}

TEST_F(FakeAgentTest, PlanModeRefusesAWritingToolWithoutAsking) {
  auto c = config("k1", "/tool touch planned\n/tool_json ExitPlanMode {}");
  c.extra_args = {"--permission-mode", "plan"};
  auto child = spawn_ok(c);
  auto turn = until<event::ControlRequest>(child.events);
  // The Bash use is refused at once; only ExitPlanMode asks.
  EXPECT_EQ(kinds(turn), "init assistant unknown user assistant control");
  EXPECT_EQ(std::get<event::Unknown>(turn[2]).raw["subtype"], "permission_denied");
  const auto& refused = std::get<event::User>(turn[3]).message["content"][0];
  EXPECT_EQ(refused["is_error"], true);
  EXPECT_NE(refused["content"].get<std::string>().find("Bash was not run"), std::string::npos);
  EXPECT_EQ(std::get<event::ControlRequest>(turn.back()).request["tool_name"], "ExitPlanMode");
  end_input(child);
  drain_events(child.events);
  // Checked only after the events are drained, when the agent can no longer create the file.
  EXPECT_FALSE(std::filesystem::exists(workdir_ / "planned"));
}

// As the real agent, a resumed conversation comes back in the permission
// mode it was saved in unless --permission-mode names one; an allowed
// ExitPlanMode is saved as leaving plan mode.
TEST_F(FakeAgentTest, AResumedConversationComesBackInItsSavedPermissionMode) {
  // Runs one agent from start to end and returns the mode named in its first Init. That Init
  // precedes the turn's work, so a run that leaves plan mode still answers "plan"; the change
  // shows in the next run.
  const auto run = [&](std::vector<std::string> args, const std::string& prompt,
                       bool allow_one = false) {
    auto c = config("k1", prompt);
    c.extra_args = std::move(args);
    auto child = spawn_ok(c);
    auto first = next_of<event::Init>(child.events);
    if (allow_one) {
      auto asked = until<event::ControlRequest>(child.events);
      child.control.send(stream_json::control_response_allow(
          std::get<event::ControlRequest>(asked.back()).request_id, json::object()));
    }
    until<event::Result>(child.events);
    end_input(child);
    // Draining lets this agent finish before the next run resumes the conversation it saved.
    drain_events(child.events);
    // A missing Init gives "no init" and an Init without the field gives "", so the two failures
    // can be told apart.
    return first ? first->raw.value("permissionMode", "") : std::string("no init");
  };
  // The first run passes no id, so this must be the one the fake agent gives a new conversation.
  // The runs below share that saved conversation and depend on their order.
  const std::string id = "00000000-0000-4000-8000-000000000001";
  EXPECT_EQ(run({"--permission-mode", "plan"}, "/say planning"), "plan");
  EXPECT_EQ(run({"--resume", id}, "/say still planning"), "plan");
  EXPECT_EQ(run({"--resume", id}, "/tool_json ExitPlanMode {}", true), "plan");
  EXPECT_EQ(run({"--resume", id}, "/say executing"), "default");
  // The saved mode is "default" by now, so "plan" can only come from the flag.
  EXPECT_EQ(run({"--resume", id, "--permission-mode", "plan"}, "/say planning again"), "plan");
}

// With an empty prompt nothing is written to stdin, and Init belongs to a turn, not to the start
// of the process; closing the input then yields an Exit alone.
TEST_F(FakeAgentTest, SilentUntilTheFirstUserMessage) {
  auto child = spawn_ok(config("k1", ""));
  std::optional<TransportEvent> early;
  EXPECT_EQ(child.events.receive_for(200ms, early), util::ReceiveStatus::kTimeout);
  end_input(child);
  EXPECT_EQ(describe(drain_events(child.events)), "Exit(0)\n");
}

}  // namespace
}  // namespace kelm::transport
