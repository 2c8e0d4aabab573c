// The engine loop's launch queue under holds and its promises about never
// blocking, against a scripted transport.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "util/json.h"

namespace kelm::orchestrator::testing {
namespace {

using nlohmann::json;
namespace ev = transport::event;
using std::chrono::minutes;
using std::chrono::seconds;

// Mend: every Start first takes the queued requests of its key out, so a key
// is never started twice from the queue.
TEST_F(EngineTest, AStartThatRunsAtOnceTakesItsQueuedRequestOut) {
  config_.max_sessions = 1;
  auto& run = start_engine();
  run.send(order::Start{launch("s-a")});
  run.send(order::Start{launch("s-x", "/tmp", "held")});
  run.settle();
  // Removing s-a frees the slot without pumping the queue.
  run.send(order::Remove{"s-a"});
  run.send(order::Start{launch("s-x", "/tmp", "direct")});
  run.settle();
  ASSERT_EQ(transport_->spawn_count(), 2u);
  EXPECT_EQ(transport_->child(1)->config.prompt, "direct");
  transport_->child(1)->emit(ev::Exit{0});
  run.wait_for([](const Snapshot& s) { return is(s, "s-x", LiveSessionState::kDone); });
  ASSERT_TRUE(run.engine().ticks.request_tick());
  run.settle();
  EXPECT_EQ(transport_->spawn_count(), 2u);
}

// Mend: input for a queued session waits with it and reaches the agent
// after the spawn, in order.
TEST_F(EngineTest, InputForAQueuedSessionIsWrittenAfterItStarts) {
  config_.max_sessions = 1;
  auto& run = start_engine();
  run.send(order::Start{launch("s-a")});
  run.send(order::Start{launch("s-b", "/tmp", "prompt of b")});
  run.send(order::SendInput{"s-b", "first", {}});
  run.send(order::SendInput{"s-b", "second", {{"image/png", "AA"}}});
  run.settle();
  EXPECT_EQ(stored("s-b").size(), 2u);
  transport_->wait_child(0)->emit(ev::Exit{0});
  auto child = transport_->wait_child(1);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->config.prompt, "prompt of b");
  auto one = child->next_input();
  auto two = child->next_input();
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->text, "first");
  EXPECT_EQ(two->text, "second");
  EXPECT_EQ(two->images.size(), 1u);
  EXPECT_FALSE(child->next_input(std::chrono::milliseconds(50)));
}

// Mend: the loop never waits for a child's input queue; the operator's
// message stays stored.
TEST_F(EngineTest, InputForAChildWithAFullQueueIsDroppedNotWaitedFor) {
  transport_->input_capacity = 1;
  auto& run = start_engine();
  run.send(order::Start{launch("s-1")});
  for (int i = 0; i < 5; ++i) run.send(order::SendInput{"s-1", "m" + std::to_string(i), {}});
  run.send(order::Start{launch("s-2")});
  Snapshot snap = run.settle();
  EXPECT_TRUE(find_session(snap, "s-2"));
  EXPECT_EQ(stored("s-1").size(), 5u);
  auto child = transport_->child(0);
  auto first = child->next_input();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "m0");
  EXPECT_FALSE(child->next_input(std::chrono::milliseconds(50)));
}

// Mend: kill requests never wait, even when a child never takes them.
TEST_F(EngineTest, RepeatedStopsOfAStuckChildNeverBlockTheLoop) {
  auto& run = start_engine();
  run.send(order::Start{launch("s-1")});
  for (int i = 0; i < 40; ++i) run.send(order::Stop{"s-1"});
  run.send(order::Start{launch("s-2")});
  Snapshot snap = run.settle();
  EXPECT_TRUE(find_session(snap, "s-2"));
}

TEST_F(EngineTest, RateLimitResultHoldsLaunchesUntilTheTickPastTheHold) {
  auto& run = start_engine();
  run.send(order::Start{launch("s-1")});
  run.settle();
  auto child = transport_->wait_child(0);
  child->emit(ev::Init{"sid", json::object()});
  const std::string text =
      "API Error: Request rejected (429) · This request would exceed your account's rate limit. "
      "Please try again later.";
  const std::int64_t hit_at = clock_->wall_ms();
  // Parsed as the transport does: non-negative numbers read as unsigned.
  json raw = *util::json_parse(R"({"type":"result","subtype":"success","is_error":true,)"
                               R"("usage":{"input_tokens":100,"output_tokens":20}})");
  raw["result"] = text;
  child->emit(ev::Result{"sid", "success", true, raw});
  Snapshot snap = run.wait_for([](const Snapshot& s) { return s.credit.limited; });
  EXPECT_TRUE(find_session(snap, "s-1")->rate_limited);
  EXPECT_EQ(snap.credit.used, 120u);
  EXPECT_EQ(snap.credit.total, 120u);  // the learned limit
  EXPECT_EQ(snap.credit.limited_until, hit_at + 30 * 60 * 1000);
  EXPECT_EQ(snap.credit.reset_hint, std::nullopt);

  // Held although only one session runs.
  run.send(order::Start{launch("s-2")});
  run.send(order::Start{launch("s-3")});
  snap = run.settle();
  EXPECT_TRUE(is(snap, "s-2", LiveSessionState::kQueued));
  EXPECT_EQ(transport_->spawn_count(), 1u);

  clock_->advance(minutes(29));
  ASSERT_TRUE(run.engine().ticks.request_tick());
  snap = run.settle();
  EXPECT_TRUE(is(snap, "s-2", LiveSessionState::kQueued));

  clock_->advance(minutes(1));
  ASSERT_TRUE(run.engine().ticks.request_tick());
  snap = run.wait_for([](const Snapshot& s) { return is(s, "s-3", LiveSessionState::kStarting); });
  EXPECT_FALSE(snap.credit.limited);
  EXPECT_EQ(snap.credit.limited_until, std::nullopt);
  EXPECT_EQ(snap.credit.total, 120u);
  ASSERT_EQ(transport_->spawn_count(), 3u);
  EXPECT_EQ(transport_->child(1)->config.key, "s-2");
  EXPECT_EQ(transport_->child(2)->config.key, "s-3");
}

TEST_F(EngineTest, RateLimitOnStderrHoldsButAPlainResultDoesNot) {
  auto& run = start_engine();
  run.send(order::Start{launch("s-1")});
  run.settle();
  auto child = transport_->wait_child(0);
  child->emit(ev::Result{"sid", "success", false,
                         json{{"is_error", false}, {"result", "rate limit reached"}}});
  Snapshot snap = run.wait_for([](const Snapshot& s) { return s.seq >= 3; });
  EXPECT_FALSE(snap.credit.limited);
  child->emit(ev::Stderr{"Rate limit reached, resets at 5pm"});
  snap = run.wait_for([](const Snapshot& s) { return s.credit.limited; });
  EXPECT_EQ(snap.credit.reset_hint, "5pm");
  EXPECT_TRUE(find_session(snap, "s-1")->rate_limited);
}

TEST_F(EngineTest, WatchdogStopsASilentChildAndKeepsTheVerdict) {
  config_.watchdog.no_progress = seconds(1);
  config_.watchdog.wall_clock = seconds(0);
  auto& run = start_engine();
  run.send(order::Start{launch("s-1")});
  run.send(order::Start{launch("s-2")});
  run.settle();
  auto child = transport_->wait_child(0);
  auto other = transport_->wait_child(1);
  clock_->advance(std::chrono::milliseconds(1500));
  other->stats->touch(clock_->mono_now());
  ASSERT_TRUE(run.engine().ticks.request_tick());
  Snapshot snap =
      run.wait_for([](const Snapshot& s) { return !find_session(s, "s-1")->watchdog.empty(); });
  EXPECT_EQ(find_session(snap, "s-1")->watchdog, "нет прогресса > 1s — авто-стоп + отчёт");
  EXPECT_EQ(find_session(snap, "s-2")->watchdog, "");
  EXPECT_TRUE(child->killed());
  EXPECT_FALSE(other->killed(std::chrono::milliseconds(20)));
  // Asked again at the next tick while the exit has not arrived.
  ASSERT_TRUE(run.engine().ticks.request_tick());
  EXPECT_TRUE(child->killed());
  child->emit(ev::Exit{std::nullopt});
  snap = run.wait_for([](const Snapshot& s) { return is(s, "s-1", LiveSessionState::kFailed); });
  EXPECT_EQ(find_session(snap, "s-1")->watchdog, "нет прогресса > 1s — авто-стоп + отчёт");
  // An exited child is not asked again.
  ASSERT_TRUE(run.engine().ticks.request_tick());
  run.settle();
  EXPECT_FALSE(child->killed(std::chrono::milliseconds(20)));
}

TEST_F(EngineTest, WatchdogWallClockWinsAndQueuedEntriesAreSkipped) {
  config_.watchdog.no_progress = seconds(1);
  config_.watchdog.wall_clock = seconds(2);
  config_.max_sessions = 2;
  auto& run = start_engine();
  run.send(order::Start{launch("s-1")});
  run.send(order::Start{launch("s-2")});
  run.send(order::Start{launch("s-3")});
  // A held restart of s-1: its queued entry must not be judged by the
  // counters of the older child that still runs under that key. (The tick's
  // pump starts s-3 into the freed slot; s-1 stays queued behind it.)
  run.send(order::Start{launch("s-1")});
  run.settle();
  auto old_one = transport_->wait_child(0);
  auto two = transport_->wait_child(1);
  clock_->advance(seconds(3));
  ASSERT_TRUE(run.engine().ticks.request_tick());
  Snapshot snap = run.current();
  EXPECT_EQ(find_session(snap, "s-2")->watchdog, "wall-clock 2s превышен — авто-стоп + отчёт");
  EXPECT_TRUE(two->killed());
  EXPECT_TRUE(is(snap, "s-1", LiveSessionState::kQueued));
  EXPECT_EQ(find_session(snap, "s-1")->watchdog, "");
  EXPECT_FALSE(old_one->killed(std::chrono::milliseconds(20)));
}

}  // namespace
}  // namespace kelm::orchestrator::testing
