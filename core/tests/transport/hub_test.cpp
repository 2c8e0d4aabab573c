#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

#include "transport/stream_json.h"
#include "transport_fixture.h"

namespace kelm::transport {
namespace {

using kelm::testing::FakeClaudeScript;
using testing::describe;
using testing::drain_events;
using testing::FakeChildTest;
using testing::next_of;

using HubTest = FakeChildTest;

TEST_F(HubTest, KillEndsWithExitWithoutCode) {
  use_script(FakeClaudeScript().out(R"({"type":"ready"})").hang());
  auto child = spawn_ok(config());
  hub_->register_child("k1", child);
  ASSERT_TRUE(next_of<event::Unknown>(child.events).has_value());
  ASSERT_TRUE(hub_->kill("k1"));
  auto events = drain_events(child.events);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(describe(events.back()), "Exit(none)");
}

TEST_F(HubTest, ManyKillRequestsNeverWaitAndAreNeverLost) {
  use_script(FakeClaudeScript().hang());
  auto child = spawn_ok(config());
  hub_->register_child("k1", child);
  // Far more than the signal queue holds; none of them may block.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(hub_->kill("k1")) << i;
  EXPECT_EQ(describe(drain_events(child.events)), "Exit(none)\n");
}

TEST_F(HubTest, ExitCodeIsReported) {
  use_script(FakeClaudeScript().exit(3));
  auto child = spawn_ok(config());
  EXPECT_EQ(describe(drain_events(child.events)), "Exit(3)\n");
}

TEST_F(HubTest, SendsAfterTheExitAnswerNoSuchSession) {
  use_script(FakeClaudeScript().exit(0));
  auto child = spawn_ok(config("s-1"));
  const auto pid = child.pid;
  hub_->register_child("s-1", child);
  EXPECT_EQ(describe(drain_events(child.events)), "Exit(0)\n");

  const auto gone = TransportError::no_such_session("s-1");
  EXPECT_EQ(hub_->send_user_message("s-1", UserInput{"hi", {}}), tl::unexpected(gone));
  EXPECT_EQ(hub_->send_control("s-1", "{}"), tl::unexpected(gone));
  EXPECT_EQ(hub_->kill("s-1"), tl::unexpected(gone));
  EXPECT_EQ(gone.text(), "transport: no such session s-1");
  // The entry stays: the old pid is still reported.
  EXPECT_EQ(hub_->child_pid("s-1"), pid);
  EXPECT_TRUE(hub_->child_stats("s-1").has_value());
  EXPECT_TRUE(hub_->session_handle("s-1").has_value());
}

TEST_F(HubTest, UnknownKeyHasNoEntry) {
  EXPECT_EQ(hub_->send_user_message("nope", UserInput{}),
            tl::unexpected(TransportError::no_such_session("nope")));
  EXPECT_EQ(hub_->kill("nope"), tl::unexpected(TransportError::no_such_session("nope")));
  EXPECT_EQ(hub_->child_pid("nope"), std::nullopt);
  EXPECT_EQ(hub_->child_stats("nope"), std::nullopt);
  auto handle = hub_->session_handle("nope");
  ASSERT_FALSE(handle.has_value());
  EXPECT_EQ(handle.error().text(), "transport: no such session nope");
}

TEST_F(HubTest, HandleSendsReachTheChild) {
  use_script(FakeClaudeScript().stdin_log(stdin_log()).read().exit(0));
  auto child = spawn_ok(config());
  hub_->register_child("k1", child);
  auto handle = hub_->session_handle("k1");
  ASSERT_TRUE(handle.has_value());
  EXPECT_EQ(handle->pid, child.pid);
  ASSERT_TRUE(handle->input.send(UserInput{"via handle", {}}));
  EXPECT_EQ(describe(drain_events(child.events)), "Exit(0)\n");
  EXPECT_EQ(kelm::testing::read_lines(stdin_log()).size(), 1u);
}

// Replacing an entry keeps the restart count and closes the old child's
// queues; its supervisor then closes stdin, so the old agent ends by itself
// instead of waiting for input for ever.
TEST_F(HubTest, ReplacedChildKeepsRunningUntilItEndsByItself) {
  auto first = spawn_ok(config("k1"));  // default agent: waits on stdin
  hub_->register_child("k1", first);
  const auto first_pid = first.pid;
  EXPECT_EQ(first.stats->get().restarts, 0u);

  // Its own folder: the first child must not pick up this script.
  auto second_config = config("k1");
  second_config.workdir = (workdir_ / "second").string();
  FakeClaudeScript().hang().write_to(workdir_ / "second" / "fake-claude.script");
  auto second = spawn_ok(second_config);
  hub_->register_child("k1", second);
  EXPECT_EQ(hub_->child_pid("k1"), second.pid);
  EXPECT_EQ(second.stats->get().restarts, first.stats->get().restarts);
  EXPECT_EQ(hub_->child_stats("k1")->restarts, 0u);

  // Not killed: an agent whose stdin closes while idle exits 0.
  EXPECT_EQ(describe(drain_events(first.events)), "Exit(0)\n");
  EXPECT_NE(first_pid, second.pid);
  EXPECT_TRUE(first.input.is_closed());
  EXPECT_TRUE(hub_->send_user_message("k1", UserInput{"to the new child", {}}).has_value());
  ASSERT_TRUE(hub_->kill("k1"));
  // The kill may cut the line short ("stdin: Broken pipe"); the end is Exit.
  auto events = drain_events(second.events);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(describe(events.back()), "Exit(none)");
}

TEST_F(HubTest, RestartCountPassesToTheSuccessor) {
  // Nothing in the hub raises the count; what an entry carries is what its
  // successor gets, also when the new stats object starts elsewhere.
  auto stats_a = std::make_shared<SharedChildStats>(clock_->mono_now());
  auto stats_b = std::make_shared<SharedChildStats>(clock_->mono_now());
  stats_b->set_restarts(9);
  auto [in_a, in_a_rx] = util::make_bounded_queue<UserInput>(1);
  auto [ctl_a, ctl_a_rx] = util::make_bounded_queue<std::string>(1);
  auto [sig_a, sig_a_rx] = util::make_bounded_queue<KillRequest>(1);
  hub_->register_child("k", 11, in_a, ctl_a, sig_a, stats_a);
  EXPECT_EQ(hub_->child_stats("k")->restarts, 0u);
  auto [in_b, in_b_rx] = util::make_bounded_queue<UserInput>(1);
  auto [ctl_b, ctl_b_rx] = util::make_bounded_queue<std::string>(1);
  auto [sig_b, sig_b_rx] = util::make_bounded_queue<KillRequest>(1);
  hub_->register_child("k", 12, in_b, ctl_b, sig_b, stats_b);
  EXPECT_EQ(stats_b->get().restarts, 0u);
  EXPECT_EQ(hub_->child_pid("k"), 12u);
  EXPECT_TRUE(in_a.is_closed());
  EXPECT_TRUE(ctl_a.is_closed());
  EXPECT_TRUE(sig_a.is_closed());
  EXPECT_FALSE(in_b.is_closed());
}

TEST_F(HubTest, ChildIsKilledWhenTheTransportShutsDown) {
  use_script(FakeClaudeScript().out(R"({"type":"ready"})").hang());
  auto child = spawn_ok(config());
  ASSERT_TRUE(next_of<event::Unknown>(child.events).has_value());
  const auto pid = static_cast<pid_t>(*child.pid);
  hub_.reset();
  transport_.reset();
  // Killed and reaped: no such process any more, and the queue is closed.
  errno = 0;
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  drain_events(child.events);
  EXPECT_TRUE(child.events.is_finished());
}

}  // namespace
}  // namespace kelm::transport
