// The watchdog and the Linear method sessions ("lm-" keys): the operator
// reviews a proposal for as long as it takes, so a method session that waits
// for the operator is not stopped; once it works again, the checks apply.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "util/json.h"

namespace kelm::orchestrator::testing {
namespace {

using nlohmann::json;
namespace ev = transport::event;
using std::chrono::milliseconds;
using std::chrono::seconds;

ev::Result turn_end() { return ev::Result{"sid", "success", false, json{{"type", "result"}}}; }

ev::Assistant says(const std::string& text) {
  return ev::Assistant{"sid", json{{"role", "assistant"},
                                   {"content", json::array({{{"type", "text"}, {"text", text}}})}}};
}

class MethodWatchdogTest : public EngineTest {
 protected:
  // Runs one tick at the manual clock's current instant.
  void tick() { ASSERT_TRUE(run_->engine().ticks.request_tick()); }
  void advance(std::chrono::nanoseconds by) { clock_->advance(by); }
  std::string verdict(const std::string& key) {
    return find_session(run_->current(), key)->watchdog;
  }
};

TEST_F(MethodWatchdogTest, AMethodSessionWaitingForInputIsLeftAloneUntilItWorksAgain) {
  config_.watchdog.no_progress = seconds(1);
  config_.watchdog.wall_clock = seconds(5);
  auto& run = start_engine();
  run.send(order::Start{launch("lm-plan-1")});
  run.send(order::Start{launch("s-1")});
  run.settle();
  auto method = transport_->wait_child(0);
  auto other = transport_->wait_child(1);
  for (const auto& child : {method, other}) {
    child->emit(ev::Init{"sid", json{{"type", "system"}}});
    child->emit(says("черновик готов"));
    child->emit(turn_end());
  }
  run.wait_for([](const Snapshot& s) {
    return is(s, "lm-plan-1", LiveSessionState::kIdle) && is(s, "s-1", LiveSessionState::kIdle);
  });
  tick();

  // Both wait for input far beyond both limits: only the ordinary session is stopped.
  advance(seconds(60));
  tick();
  EXPECT_TRUE(other->killed());
  EXPECT_EQ(verdict("s-1"), "wall-clock 5s превышен — авто-стоп + отчёт");
  EXPECT_FALSE(method->killed(milliseconds(50)));
  EXPECT_EQ(verdict("lm-plan-1"), "");

  // The operator's Apply: the agent works again, and its silence counts from now.
  run.send(order::SendInput{"lm-plan-1", "Apply", {}});
  ASSERT_TRUE(method->next_input());
  run.settle();
  tick();
  EXPECT_FALSE(method->killed(milliseconds(50)));
  advance(milliseconds(900));
  tick();
  EXPECT_FALSE(method->killed(milliseconds(50)));
  advance(milliseconds(200));
  tick();
  EXPECT_TRUE(method->killed());
  EXPECT_EQ(verdict("lm-plan-1"), "нет прогресса > 1s — авто-стоп + отчёт");
}

TEST_F(MethodWatchdogTest, AMethodSessionAtAGateIsLeftAloneAndItsWaitLeavesTheRunTime) {
  config_.watchdog.no_progress = seconds(0);
  config_.watchdog.wall_clock = seconds(4);
  auto& run = start_engine();
  run.send(order::Start{launch("lm-hunt-1")});
  run.settle();
  auto method = transport_->wait_child(0);
  method->emit(ev::Init{"sid", json{{"type", "system"}}});
  run.wait_for([](const Snapshot& s) { return is(s, "lm-hunt-1", LiveSessionState::kRunning); });
  advance(seconds(3));
  tick();

  method->emit(ev::ControlRequest{"req-1", json{{"subtype", "can_use_tool"},
                                                {"tool_name", "Bash"},
                                                {"input", {{"command", "make"}}},
                                                {"tool_use_id", "toolu_1"}}});
  run.wait_for(
      [](const Snapshot& s) { return is(s, "lm-hunt-1", LiveSessionState::kWaitingGate); });
  tick();
  advance(seconds(30));
  tick();
  EXPECT_FALSE(method->killed(milliseconds(50)));

  run.send(order::ResolveGate{"toolu_1", gate::Allow{}});
  run.wait_for([](const Snapshot& s) { return is(s, "lm-hunt-1", LiveSessionState::kRunning); });
  tick();
  // 3 s of work before the gate, then 0.5 s: within the 4 s.
  advance(milliseconds(500));
  tick();
  EXPECT_FALSE(method->killed(milliseconds(50)));
  advance(seconds(1));
  tick();
  EXPECT_TRUE(method->killed());
  EXPECT_EQ(verdict("lm-hunt-1"), "wall-clock 4s превышен — авто-стоп + отчёт");
}

TEST_F(MethodWatchdogTest, AWorkingMethodSessionIsStoppedAsBefore) {
  config_.watchdog.no_progress = seconds(1);
  config_.watchdog.wall_clock = seconds(0);
  auto& run = start_engine();
  run.send(order::Start{launch("lm-triage-1")});
  run.settle();
  auto method = transport_->wait_child(0);
  method->emit(ev::Init{"sid", json{{"type", "system"}}});
  run.wait_for([](const Snapshot& s) { return is(s, "lm-triage-1", LiveSessionState::kRunning); });
  tick();
  advance(milliseconds(1500));
  tick();
  EXPECT_TRUE(method->killed());
  EXPECT_EQ(verdict("lm-triage-1"), "нет прогресса > 1s — авто-стоп + отчёт");
}

}  // namespace
}  // namespace kelm::orchestrator::testing
