// How a child ends: its Exit comes after its last line, and every kill ends
// the processes it started (its process group), so no reader waits for ever
// on a pipe that something the agent left behind still holds.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <fstream>

#include "bgproc/process_table.h"
#include "poll_until.h"
#include "transport_fixture.h"

namespace kelm::transport {
namespace {

using kelm::testing::FakeClaudeScript;
using kelm::testing::poll_until;
using testing::describe;
using testing::drain_events;
using testing::FakeChildTest;
using testing::next_of;

class ChildEndTest : public FakeChildTest {
 protected:
  ~ChildEndTest() override {
    // Whatever a test left running in a child's group goes with the test.
    for (pid_t group : groups_) ::kill(-group, SIGKILL);
  }

  // The shell step that starts `sleep 300 &` and writes its pid to a file.
  std::string sleeper_command() const {
    return "sleep 300 & echo $! > '" + (dir_ / "sleeper.pid").string() + "'";
  }

  // The pid of that sleep, once the shell has written it.
  pid_t sleeper_pid() const {
    pid_t pid = 0;
    poll_until(
        [&] {
          std::ifstream file(dir_ / "sleeper.pid");
          return static_cast<bool>(file >> pid) && pid > 0;
        },
        std::chrono::seconds(20));
    return pid;
  }

  static bool gone(pid_t pid) {
    return poll_until(
        [&] {
          auto entry = bgproc::read_process(static_cast<std::uint32_t>(pid));
          return !entry || entry->exited();
        },
        std::chrono::seconds(20));
  }

  SpawnedChild spawn_tracked(const SpawnConfig& c) {
    auto child = spawn_ok(c);
    if (child.pid) groups_.push_back(static_cast<pid_t>(*child.pid));
    return child;
  }

  std::vector<pid_t> groups_;
};

// A child that prints its result and exits at once: the readers may still
// hold its last lines when it is reaped. The Exit must follow them, always.
TEST_F(ChildEndTest, ExitFollowsTheLastLinesOfAChildThatEndsAtOnce) {
  use_script(FakeClaudeScript()
                 .out(R"({"type":"system","subtype":"init","session_id":"s"})")
                 .err("warming up")
                 .flood(200, R"({"type":"assistant","message":{"content":[]}})")
                 .out(R"({"type":"result","subtype":"success","is_error":false})")
                 .err("bye")
                 .exit(0));
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    auto child = spawn_ok(config());
    const auto events = drain_events(child.events);
    ASSERT_GE(events.size(), 205u) << describe(events);
    EXPECT_EQ(describe(events.back()), "Exit(0)");
    int results = 0, stderr_lines = 0;
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
      EXPECT_FALSE(std::holds_alternative<event::Exit>(events[i])) << describe(events);
      results += std::holds_alternative<event::Result>(events[i]) ? 1 : 0;
      stderr_lines += std::holds_alternative<event::Stderr>(events[i]) ? 1 : 0;
    }
    EXPECT_EQ(results, 1);
    EXPECT_EQ(stderr_lines, 2);
  }
}

// Stop, Remove, the watchdog and the program's end all come down to a kill:
// it takes the agent's whole process group, so the readers see the end of
// their pipes and the child's queue closes.
TEST_F(ChildEndTest, KillEndsWhatTheAgentStartedToo) {
  use_script(FakeClaudeScript().shell(sleeper_command()).out(R"({"type":"ready"})").hang());
  auto child = spawn_tracked(config());
  hub_->register_child("k1", child);
  ASSERT_TRUE(next_of<event::Unknown>(child.events).has_value());
  const pid_t sleeper = sleeper_pid();
  ASSERT_GT(sleeper, 0);
  ASSERT_TRUE(hub_->kill("k1"));
  EXPECT_EQ(describe(drain_events(child.events)), "Exit(none)\n");
  EXPECT_TRUE(child.events.is_finished());
  EXPECT_TRUE(gone(sleeper)) << "the agent's sleep 300 lives on";
}

// An agent that ends by itself and leaves `sleep 300 &` behind, holding its
// stdout and stderr: the child counts as ended when it is reaped, its last
// line still comes before its Exit, and the readers end instead of waiting
// for the sleep.
TEST_F(ChildEndTest, AChildThatLeavesAProcessBehindEndsWhenReaped) {
  use_script(FakeClaudeScript()
                 .shell(sleeper_command())
                 .sleep_ms(100)
                 .out(R"({"type":"result"})")
                 .exit(3));
  auto child = spawn_tracked(config());
  const pid_t sleeper = sleeper_pid();
  ASSERT_GT(sleeper, 0);
  const auto events = drain_events(child.events, std::chrono::seconds(20));
  EXPECT_EQ(describe(events), "Result(none, none, 0, {\"type\":\"result\"})\nExit(3)\n");
  EXPECT_TRUE(child.events.is_finished());
  errno = 0;
  EXPECT_EQ(::kill(sleeper, 0), 0) << "a child that ended by itself is not killed";
}

TEST_F(ChildEndTest, ShutdownKillsEveryChildsGroup) {
  use_script(FakeClaudeScript().shell(sleeper_command()).out(R"({"type":"ready"})").hang());
  auto child = spawn_tracked(config());
  ASSERT_TRUE(next_of<event::Unknown>(child.events).has_value());
  const pid_t sleeper = sleeper_pid();
  ASSERT_GT(sleeper, 0);
  transport_->shutdown();
  EXPECT_TRUE(gone(sleeper));
  errno = 0;
  EXPECT_EQ(::kill(static_cast<pid_t>(*child.pid), 0), -1);
  EXPECT_EQ(errno, ESRCH);
  auto again = transport_->spawn(config("k2"));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().text(), "transport: spawn failed: kelm is shutting down");
}

// A child whose stdin fails cannot be told anything any more: it is killed,
// and its end is the Exit of that kill, not the write error.
TEST_F(ChildEndTest, AFailedWriteToStdinKillsTheChild) {
  use_script(FakeClaudeScript().close_stdin().out(R"({"type":"closed"})").hang());
  auto child = spawn_tracked(config());
  hub_->register_child("k1", child);
  ASSERT_TRUE(next_of<event::Unknown>(child.events).has_value());
  ASSERT_TRUE(hub_->send_user_message("k1", UserInput{"anyone?", {}}));
  const auto events = drain_events(child.events);
  ASSERT_GE(events.size(), 2u) << describe(events);
  EXPECT_EQ(describe(events.front()), "Error(stdin: Broken pipe)");
  EXPECT_EQ(describe(events.back()), "Exit(none)");
}

}  // namespace
}  // namespace kelm::transport
