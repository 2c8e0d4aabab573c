/*
 * Checks how the transport starts its child: first the helpers that build the arguments, refuse
 * some of them and filter the environment, then real runs of the fake agent. A recorded run
 * follows one path: FAKE_CLAUDE_RECORD is set to a prefix in the temporary folder, the child
 * inherits it at spawn, the event queue is drained until it closes, and then the record is loaded
 * and compared. Environment, current folder and signal state belong to the whole test process, so
 * tests that change them must put them back before later tests run.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "transport_fixture.h"

namespace kelm::transport {
namespace {

using kelm::testing::FakeClaudeRecord;
using kelm::testing::FakeClaudeScript;
using testing::describe;
using testing::drain_events;
using testing::FakeChildTest;

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv() runs, because the pointer from getenv() may stop
    // being valid once the variable changes.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // Unset and set to an empty text are different states: no old value leads to unsetenv(), while
    // an old "" is written back as "".
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Just the pointer is kept, so the name must outlive this object; the tests here pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SpawnArgs, FixedOrderThenOptionsThenExtras) {
  struct Case {
    const char* name;
    std::optional<std::string> tool;
    std::optional<std::string> mcp;
    std::vector<std::string> extras;
    std::vector<std::string> expected;
  };
  // These seven arguments come first even when no option is set. The prompt must directly follow
  // -p.
  const std::vector<std::string> base = {"-p",          "do it",          "--output-format",
                                         "stream-json", "--input-format", "stream-json",
                                         "--verbose"};
  // Each call extends its own copy of base, so one case's tail cannot end up in the next case.
  auto with = [&](std::vector<std::string> tail) {
    auto all = base;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  const Case cases[] = {
      {"bare", std::nullopt, std::nullopt, {}, base},
      {"both options and extras",
       "stdio",
       "{\"mcpServers\":{}}",
       {"--resume", "abc"},
       with({"--permission-prompt-tool", "stdio", "--mcp-config", "{\"mcpServers\":{}}", "--resume",
             "abc"})},
      {"mcp only", std::nullopt, "cfg.json", {}, with({"--mcp-config", "cfg.json"})},
      {"tool only with extra",
       "stdio",
       std::nullopt,
       {"--model", "x"},
       with({"--permission-prompt-tool", "stdio", "--model", "x"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled by position, so this depends on the field order of SpawnConfig. Tool and mcp are both
    // optional strings here, and swapping them would still compile.
    SpawnConfig config{"k", "/tmp", "do it", c.extras, c.tool, c.mcp};
    EXPECT_EQ(embedded::build_args(config), c.expected);
  }
}

TEST(SpawnArgs, RefusedArgumentsAreWholeAndCaseSensitive) {
  struct Case {
    std::vector<std::string> extras;
    std::optional<std::string> refused;
  };
  // An argument is refused when it equals a forbidden one as a whole, so another case, a leading
  // space or an "=1" suffix makes it a different argument. The result is the first refused
  // argument in list order: the same two flags in swapped order give different answers.
  const Case cases[] = {
      {{"--model", "x", "--bare"}, "--bare"},
      {{"--dangerously-skip-permissions", "--bare"}, "--dangerously-skip-permissions"},
      {{"--bare", "--dangerously-skip-permissions"}, "--bare"},
      {{"--BARE"}, std::nullopt},
      {{"--bare=1"}, std::nullopt},
      {{"--dangerously-skip-permissions=true"}, std::nullopt},
      {{" --bare"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.extras));
    EXPECT_EQ(embedded::forbidden_arg(c.extras), c.refused);
  }
}

TEST(SpawnEnv, OnlyTheTwoKeyVariablesAreWithheld) {
  struct Case {
    const char* name;
    bool forwarded;
  };
  // Names are compared whole and with case. A suffix, a leading space or small letters make
  // another variable, which is forwarded, and so is an empty name.
  const Case cases[] = {
      {"ANTHROPIC_API_KEY", false}, {"ANTHROPIC_AUTH_TOKEN", false},
      {"anthropic_api_key", true},  {"ANTHROPIC_API_KEY_2", true},
      {"ANTHROPIC_BASE_URL", true}, {"PATH", true},
      {" ANTHROPIC_API_KEY", true}, {"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(embedded::is_forwarded_env_var(c.name), c.forwarded);
  }
}

class SpawnChildTest : public FakeChildTest {
 protected:
  // A prefix and not a file name: the same value must go into FAKE_CLAUDE_RECORD and into
  // FakeClaudeRecord::load().
  std::filesystem::path record_prefix() const { return dir_ / "record"; }

  // The caller must set FAKE_CLAUDE_RECORD first, since the child gets it from the environment at
  // spawn. Draining waits for the queue to close, so the record is loaded after the exit was
  // reported.
  FakeClaudeRecord run_recorded(const SpawnConfig& config) {
    use_script(FakeClaudeScript().exit(0));
    auto child = spawn_ok(config);
    auto events = drain_events(child.events);
    // The comparison covers the whole event list, so a stray stdout or stderr line fails the test
    // too.
    EXPECT_EQ(describe(events), "Exit(0)\n");
    auto record = FakeClaudeRecord::load(record_prefix());
    EXPECT_TRUE(record.has_value());
    // ASSERT macros cannot be used in a function that returns a value. A missing record is
    // therefore a non-fatal failure, and the caller goes on with an empty one.
    return record.value_or(FakeClaudeRecord{});
  }
};

TEST_F(SpawnChildTest, ChildSeesTheExactArgumentList) {
  ScopedEnv recording("FAKE_CLAUDE_RECORD", record_prefix().string());
  auto c = config("k1", "first prompt");
  c.permission_prompt_tool = "stdio";
  c.mcp_config = "{\"a\":1}";
  // "--bare=no" is not equal to "--bare" and so is not refused. The comma and the "=" must arrive
  // inside their single arguments.
  c.extra_args = {"--allowedTools", "mcp__x,mcp__y", "--bare=no"};
  const auto record = run_recorded(c);
  EXPECT_EQ(record.args, embedded::build_args(c));
}

TEST_F(SpawnChildTest, EnvironmentIsForwardedByteExactWithoutTheKeys) {
  ScopedEnv recording("FAKE_CLAUDE_RECORD", record_prefix().string());
  // Both keys are set here so that the count below holds on any machine, whether or not its own
  // environment has them.
  ScopedEnv api_key("ANTHROPIC_API_KEY", "sk-secret");
  ScopedEnv auth_token("ANTHROPIC_AUTH_TOKEN", "tok");
  ScopedEnv near_miss("ANTHROPIC_API_KEY_OLD", "kept");
  // The value mixes a byte that is not valid UTF-8, a control character, a space, a second "=" and
  // a tab. The space after \x01 also ends that escape, as "b" would be read as another hex digit.
  ScopedEnv odd_bytes("KELM_ODD_VALUE", std::string("a\xff\x01 b=c\t\xd0\x96"));
  const auto seen = run_recorded(config()).env;

  // Read while the ScopedEnv objects are still alive, so it sees the same variables as the spawn
  // did.
  auto expected = embedded::child_environment();
  std::vector<std::string> own;
  for (char** entry = environ; *entry != nullptr; ++entry) own.emplace_back(*entry);
  EXPECT_EQ(seen, expected);
  // Exactly the two keys may be missing: 40 variables in this process must give 38 in the child. A
  // further lost or added entry breaks the sum.
  EXPECT_EQ(seen.size() + 2, own.size());
  auto has = [&](const std::string& entry) {
    return std::find(seen.begin(), seen.end(), entry) != seen.end();
  };
  EXPECT_TRUE(has(std::string("KELM_ODD_VALUE=a\xff\x01 b=c\t\xd0\x96")));
  EXPECT_TRUE(has("ANTHROPIC_API_KEY_OLD=kept"));
  EXPECT_TRUE(has(std::string("PATH=") + std::getenv("PATH")));
  for (const auto& entry : seen) {
    // rfind() with position 0 can match at the start alone, so 0 means "begins with". The "=" in
    // the pattern keeps ANTHROPIC_API_KEY_OLD from matching.
    EXPECT_NE(entry.rfind("ANTHROPIC_API_KEY=", 0), 0u) << entry;
    EXPECT_NE(entry.rfind("ANTHROPIC_AUTH_TOKEN=", 0), 0u) << entry;
  }
}

TEST_F(SpawnChildTest, ChildRunsInTheWorkFolder) {
  ScopedEnv recording("FAKE_CLAUDE_RECORD", record_prefix().string());
  const auto record = run_recorded(config());
  // The child's folder is expected with symbolic links resolved, so workdir_ is resolved too in
  // case the temporary folder lies behind a link.
  EXPECT_EQ(std::filesystem::path(record.cwd), std::filesystem::canonical(workdir_));
}

TEST_F(SpawnChildTest, MissingWorkFolderOrProgramFailsWithTheSystemText) {
  auto c = config();
  c.workdir = (dir_ / "nowhere").string();
  auto child = transport_->spawn(c);
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error().text(), "transport: spawn failed: No such file or directory");

  // A path that does not exist gives a spawn error with the system's text, not the not_found()
  // error that a failed PATH search gives.
  embedded::EmbeddedTransport missing((dir_ / "no-such-agent").string());
  auto none = missing.spawn(config());
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(), "transport: spawn failed: No such file or directory");

  // This file exists but is not executable, which is why the text changes from the missing-file
  // one to "Permission denied".
  const auto not_executable = dir_.write("plain-file", "text");
  embedded::EmbeddedTransport plain(not_executable.string());
  auto refused = plain.spawn(config());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "transport: spawn failed: Permission denied");
}

TEST_F(SpawnChildTest, ForbiddenArgumentStartsNothing) {
  ScopedEnv recording("FAKE_CLAUDE_RECORD", record_prefix().string());
  auto c = config();
  c.extra_args = {"--model", "x", "--bare"};
  auto child = transport_->spawn(c);
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error(), TransportError::forbidden_arg("--bare"));
  EXPECT_EQ(child.error().text(), "transport: forbidden arg --bare (subscription/gate invariant)");
  // Recording is on, so a child that had started would have left a record at this prefix.
  EXPECT_FALSE(FakeClaudeRecord::load(record_prefix()).has_value());
}

// A repository may hold its own `claude`; the agent must be the one found on
// PATH before the child enters the work folder, even for a relative PATH entry.
TEST_F(SpawnChildTest, BareProgramNameRunsByAbsolutePathNotFromTheWorkFolder) {
  const auto home = dir_ / "home";
  std::filesystem::create_directories(home / "bin");
  std::filesystem::create_symlink(kelm::testing::fake_claude_path(), home / "bin" / "claude");
  const std::string impostor = "#!/bin/sh\ntouch \"$PWD/impostor-ran\"\n";
  // Two traps: workdir_/claude would run if the bare name were looked up in the work folder, and
  // workdir_/bin/claude if the PATH entry "bin" were resolved after the child had changed folder.
  for (const auto& where : {workdir_ / "claude", workdir_ / "bin" / "claude"}) {
    std::filesystem::create_directories(where.parent_path());
    std::ofstream(where) << impostor;
    std::filesystem::permissions(where, std::filesystem::perms::owner_all);
  }
  const auto old_cwd = std::filesystem::current_path();
  // The PATH entry "bin" is relative, so it leads to home/bin just while home is the current
  // folder. The transport is created and used inside that span.
  std::filesystem::current_path(home);
  ScopedEnv path("PATH", "bin");
  use_script(FakeClaudeScript().out("{\"type\":\"from-fake\"}").exit(0));
  embedded::EmbeddedTransport by_name("claude");
  auto child = by_name.spawn(config());
  // Restored before the assertion: a failed ASSERT returns at once and would leave later tests in
  // the wrong folder.
  std::filesystem::current_path(old_cwd);
  ASSERT_TRUE(child.has_value()) << child.error().text();
  // The exit may come before the stdout line; either order is right.
  std::vector<std::string> seen;
  for (const auto& e : drain_events(child->events)) seen.push_back(describe(e));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"Exit(0)", "Unknown({\"type\":\"from-fake\"})"}));
  EXPECT_FALSE(std::filesystem::exists(workdir_ / "impostor-ran"));
}

TEST(FindProgram, ResolvesToAnAbsolutePathOrNotFound) {
  kelm::testing::TempDir dir;
  std::filesystem::create_directories(dir / "bin");
  const auto agent = dir.write("bin/claude", "#!/bin/sh\n");
  std::filesystem::permissions(agent, std::filesystem::perms::owner_all);
  dir.write("other/claude", "not executable");

  const std::string bin = (dir / "bin").string();
  const std::string other = (dir / "other").string();
  // The first PATH entry has a file of the right name that is not executable. The search must pass
  // over it and go on to the second entry.
  EXPECT_EQ(embedded::find_program("claude", other + ":" + bin), agent.string());
  EXPECT_EQ(embedded::find_program("claude", other), tl::unexpected(TransportError::not_found()));
  EXPECT_EQ(embedded::find_program("claude", ""), tl::unexpected(TransportError::not_found()));

  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto relative = embedded::find_program("claude", "bin");
  // A name with a slash is resolved against the current folder without a PATH search, so it is
  // found even though the path list is empty. The "./" must not remain in the result.
  auto dotted = embedded::find_program("./bin/claude", "");
  std::filesystem::current_path(old_cwd);
  EXPECT_EQ(relative, agent.string());
  EXPECT_EQ(dotted, agent.string());
}

// Dispositions and the mask of the calling thread must not leak into the
// agent: an ignored SIGPIPE or a blocked SIGTERM would change how it ends.
TEST_F(SpawnChildTest, ChildStartsWithDefaultSignals) {
  ScopedEnv recording("FAKE_CLAUDE_RECORD", record_prefix().string());
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old_pipe {
  }, old_int{};
  // Ignored signals stay ignored across exec and the mask is inherited, so without a reset in the
  // spawn the child would start with these settings.
  sigaction(SIGPIPE, &ignore, &old_pipe);
  sigaction(SIGINT, &ignore, &old_int);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  use_script(FakeClaudeScript().exit(0));
  auto child = spawn_ok(config());
  // Mask and dispositions go back right after the spawn, so the draining and the later tests run
  // with the normal ones.
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  sigaction(SIGINT, &old_int, nullptr);
  EXPECT_EQ(describe(drain_events(child.events)), "Exit(0)\n");
  auto record = FakeClaudeRecord::load(record_prefix());
  ASSERT_TRUE(record.has_value());
  // Bits of the signals 1 to 31. The C library's posix_spawn leaves its own
  // two internal real-time signals ignored; no program uses them.
  auto mask_of = [&](const std::string& name) {
    // The text has the form of Linux's /proc status: name, colon, tab, 16 hex digits. For "SigBlk"
    // the digits start 8 characters after the match, 6 for the name and 2 for the separator.
    const auto at = record->signals.find(name + ":\t");
    EXPECT_NE(at, std::string::npos) << record->signals;
    return std::stoull(record->signals.substr(at + name.size() + 2, 16), nullptr, 16);
  };
  // Signal n is bit n-1. A leaked mask would show as 0x4200, from SIGTERM (15) and SIGUSR1 (10);
  // leaked ignores as 0x1002, from SIGPIPE (13) and SIGINT (2).
  EXPECT_EQ(mask_of("SigBlk") & 0x7fffffffull, 0u) << record->signals;
  EXPECT_EQ(mask_of("SigIgn") & 0x7fffffffull, 0u) << record->signals;
}

}  // namespace
}  // namespace kelm::transport
