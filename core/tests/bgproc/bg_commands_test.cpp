/*
 * Runs the listing and killing of background processes against real processes. Child spawns a fake
 * agent and records its root; the fixture has that agent start two shells and waits until both
 * have a sleep below them, so that children and grandchildren exist. The tests then pass the root
 * with stored events, or with an altered or outdated process table, and check the exact refusal
 * texts. Two further tests cover a missing and an ended agent.
 */
#include "bgproc/bg_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "bgproc/process_tree.h"
#include "fake_claude_script.h"
#include "temp_dir.h"

extern char** environ;

namespace kelm::bgproc {
namespace {

using namespace std::chrono_literals;

// The trailing : gives the shell work after the sleep, so it stays as a parent with the sleep as
// its child instead of becoming the sleep. The differing durations let find tell the two apart.
constexpr char kLabelled[] = "sleep 300; :";
constexpr char kUnlabelled[] = "sleep 301; :";

// Polls for at least 10 seconds (1000 times 10 ms), then looks once more after the final sleep.
// The condition runs again on each pass, so it must read fresh state.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// An exited process still waiting to be reaped counts as dead, so a test need not wait for its
// parent to collect it.
bool dead(std::uint32_t pid) {
  auto entry = read_process(pid);
  return !entry || entry->exited();
}

// Starts `program` in a process group of its own; the whole group is killed
// and the process reaped when the object goes away.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& extra_env) {
    // The extra variables come first, because getenv returns the first match and they then win
    // over inherited ones.
    std::vector<std::string> env_text = extra_env;
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    std::vector<char*> env;
    // Pointers are taken only once env_text is complete; a later push could move the strings.
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid, which is what lets the destructor
    // signal -pid_.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};
    if (::posix_spawn(&pid_, program.c_str(), &actions, &attr, argv, env.data()) != 0) pid_ = -1;
    // Not yet reaped, the child keeps its pid even if it has already exited, so no other process
    // can be recorded here.
    if (pid_ > 0) root_ = process_root(static_cast<std::uint32_t>(pid_));
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      // Comes after the kill, since waitpid would block for as long as a hanging agent is alive.
      reap();
    }
  }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  // The child as the transport records it at its start.
  std::optional<ProcessRoot> root() const { return root_; }
  // reaped_ stops a second waitpid when a test has called this by hand and the destructor calls it
  // again.
  void reap() {
    if (pid_ > 0 && !reaped_) ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }

 private:
  pid_t pid_ = -1;
  std::optional<ProcessRoot> root_;
  bool reaped_ = false;
};

// One stored assistant event as JSON text: a text block followed by a Bash tool call, whose
// background flag decides whether the command may serve as a label.
std::string bash_tool_use(const std::string& command, bool background) {
  nlohmann::json event = {
      {"kind", "assistant"},
      {"session_id", "sess"},
      {"message",
       {{"content",
         {{{"type", "text"}, {"text", "starting it"}},
          {{"type", "tool_use"},
           {"id", "tu-1"},
           {"name", "Bash"},
           {"input", {{"command", command}, {"run_in_background", background}}}}}}}}};
  return event.dump();
}

// A fake agent that has started two shells, each running a sleep below it;
// its stored events mark only the first as a background command.
class BackgroundProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto script = testing::FakeClaudeScript().shell(kLabelled).shell(kUnlabelled).hang();
    const auto path = script.write_to(dir_ / "agent.script");
    agent_ = std::make_unique<Child>(
        KELM_FAKE_CLAUDE, std::vector<std::string>{"FAKE_CLAUDE_SCRIPT=" + path.string()});
    ASSERT_GT(agent_->pid(), 0u);
    // Both sleeps must exist before a test body runs, since the tests look for grandchildren at
    // once.
    ASSERT_TRUE(eventually([&] { return shells_with_sleep() == 2; })) << "the shells never started";
    // The last entry is not JSON; the listing must pass over it and still find the label.
    events_ = {bash_tool_use(kLabelled, true), bash_tool_use(kUnlabelled, false), "not json"};
  }

  // How many direct children of the agent already run their sleep.
  int shells_with_sleep() const {
    const ProcessSnapshot table = read_process_table();
    const ParentMap parents = process_parent_map(table);
    int count = 0;
    for (const auto& entry : table) {
      if (entry.ppid == agent_->pid() && !process_descendants(parents, entry.pid).empty()) ++count;
    }
    return count;
  }

  const BgProcess& find(const std::vector<BgProcess>& list, const std::string& command) {
    for (const auto& p : list) {
      if (!p.cmd.empty() && p.cmd.back() == command) return p;
    }
    ADD_FAILURE() << "no process runs " << command;
    // ADD_FAILURE does not leave the function, so a reference that outlives the call is still
    // needed.
    static const BgProcess none;
    return none;
  }

  std::uint32_t grandchild_of(std::uint32_t shell) const {
    auto below = process_descendants(process_parent_map(read_process_table()), shell);
    return below.empty() ? 0 : below.front();
  }

  std::string not_below(std::uint32_t pid) const {
    return "pid " + std::to_string(pid) + " is not a descendant of session root " +
           std::to_string(agent_->pid()) + " — refused";
  }

  kelm::testing::TempDir dir_;
  std::unique_ptr<Child> agent_;
  std::vector<std::string> events_;
};

TEST_F(BackgroundProcessesTest, ListsTheAgentsChildrenWithTheirLabels) {
  auto list = list_bg_processes(agent_->root(), events_);
  ASSERT_EQ(list.size(), 2u) << to_json(list).dump();
  const BgProcess& labelled = find(list, kLabelled);
  EXPECT_EQ(labelled.ppid, agent_->pid());
  EXPECT_EQ(labelled.name, "sh");
  EXPECT_EQ(labelled.cmd, (std::vector<std::string>{"sh", "-c", kLabelled}));
  EXPECT_EQ(labelled.label, kLabelled);
  EXPECT_TRUE(labelled.background);
  EXPECT_GT(labelled.start_time, 1'600'000'000u);

  const BgProcess& plain = find(list, kUnlabelled);
  EXPECT_EQ(plain.label, std::nullopt) << "a command not run in the background is no label";
  EXPECT_FALSE(plain.background);

  for (const auto& p : list) EXPECT_NE(p.name, "sleep") << "grandchildren are not listed";
}

TEST_F(BackgroundProcessesTest, KillingAShellKillsItsGrandchildToo) {
  // Copied, not bound: find returns a reference into the temporary list, which is gone after this
  // statement.
  const BgProcess shell = find(list_bg_processes(agent_->root(), events_), kLabelled);
  // Looked up before the kill, because a sleep whose parent has died is no longer found below it.
  const std::uint32_t sleeper = grandchild_of(shell.pid);
  ASSERT_NE(sleeper, 0u);
  ASSERT_TRUE(kill_bg_process(agent_->root(), shell.pid));
  EXPECT_TRUE(eventually([&] { return dead(shell.pid) && dead(sleeper); }));
  const BgProcess other = find(list_bg_processes(agent_->root(), events_), kUnlabelled);
  EXPECT_FALSE(dead(other.pid)) << "the other shell lives on";
}

TEST_F(BackgroundProcessesTest, RefusesWhatIsNotBelowTheAgent) {
  const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
  // The agent itself, pid 1, the test process that is the agent's parent, 0 and the largest 32-bit
  // value.
  for (std::uint32_t pid : {agent_->pid(), 1u, self, 0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(pid);
    auto st = kill_bg_process(agent_->root(), pid);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, not_below(pid));
  }
  EXPECT_FALSE(dead(agent_->pid()));
}

TEST_F(BackgroundProcessesTest, ProcessThatEndedSinceTheReadingIsNoLiveProcess) {
  const BgProcess shell = find(list_bg_processes(agent_->root(), events_), kUnlabelled);
  // Taken while the shell lives, so the later call still finds it below the agent and fails only
  // when signalling.
  const ProcessSnapshot before = read_process_table();
  ASSERT_TRUE(kill_bg_process(agent_->root(), shell.pid));
  ASSERT_TRUE(eventually([&] { return dead(shell.pid) && dead(grandchild_of(shell.pid)); }));
  auto st = kill_bg_process_in(before, agent_->root(), shell.pid);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message,
            "SIGKILL reached no live process under " + std::to_string(shell.pid));
}

// The table says the pid started at another tick: it stands for a process
// that no longer exists, and the process now using the pid is left alone.
TEST_F(BackgroundProcessesTest, ReusedPidIsNeverSignalled) {
  const BgProcess shell = find(list_bg_processes(agent_->root(), events_), kLabelled);
  ProcessSnapshot table = read_process_table();
  for (auto& entry : table) {
    // The agent's entry keeps its tick and so still matches the root; otherwise the call would be
    // refused for want of a root.
    if (entry.pid != agent_->pid()) entry.start_ticks += 1;
  }
  auto st = kill_bg_process_in(table, agent_->root(), shell.pid);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message,
            "SIGKILL reached no live process under " + std::to_string(shell.pid));
  EXPECT_FALSE(dead(shell.pid));
}

// The session's old child pid now names another program (the pid was
// reused after the child ended): that program and what runs below it are
// neither listed nor killed.
TEST_F(BackgroundProcessesTest, ProcessThatTookThePidOverIsNoRoot) {
  ProcessRoot other_start = *agent_->root();
  // Same pid, start one tick later: pid and start together identify the root.
  other_start.start_ticks += 1;
  // Found through the true root, so the pid refused below is a real child of the live agent.
  const BgProcess shell = find(list_bg_processes(agent_->root(), events_), kLabelled);
  EXPECT_TRUE(list_bg_processes(other_start, events_).empty());
  auto st = kill_bg_process(other_start, shell.pid);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "сессия не запущена — нет процесса-родителя");
  EXPECT_FALSE(dead(shell.pid));
}

TEST(BackgroundProcessesWithoutAgent, NoChildListsNothingAndRefusesKills) {
  EXPECT_TRUE(list_bg_processes(std::nullopt, {}).empty());
  auto st = kill_bg_process(std::nullopt, 1);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "сессия не запущена — нет процесса-родителя");
}

TEST(BackgroundProcessesWithoutAgent, EndedAgentIsNoRoot) {
  kelm::testing::TempDir dir;
  const auto path = testing::FakeClaudeScript()
                        .shell("sleep 302; :")
                        .sleep_ms(200)
                        .exit(0)
                        .write_to(dir / "agent.script");
  Child agent(KELM_FAKE_CLAUDE, {"FAKE_CLAUDE_SCRIPT=" + path.string()});
  ASSERT_TRUE(eventually([&] { return dead(agent.pid()); })) << "the agent did not end";
  // Exited but not yet reaped, then gone from the table altogether.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_TRUE(list_bg_processes(agent.root(), {}).empty());
    auto st = kill_bg_process(agent.root(), agent.pid());
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "сессия не запущена — нет процесса-родителя");
    agent.reap();
  }
}

}  // namespace
}  // namespace kelm::bgproc
