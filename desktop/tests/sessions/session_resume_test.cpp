// resume_session: a live session gets the operator's input; an ended one is
// restarted on its stored agent conversation, also when its start has to
// wait in the launch queue.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "fake_claude_script.h"

namespace kelm::desktop::testing {
namespace {

namespace fs = std::filesystem;
using kelm::testing::FakeClaudeRecord;
using kelm::testing::FakeClaudeScript;
using nlohmann::json;
using orchestrator::LiveSessionState;
namespace order = orchestrator::order;

// The agent gets this text as its first message when the operator gives no input or only blanks.
// It is compared as a whole, so the spaces at the ends of the joined literals count.
constexpr const char* kResumePrompt =
    "Сессию переоткрыли после перезапуска kelm. Дай краткую сводку (3–5 строк): что уже "
    "сделано, что в работе, на чём остановились. После сводки остановись и жди — не продолжай "
    "работу без явной команды.";
constexpr const char* kAgentSessionId = "11111111-2222-4333-8444-555555555555";

// Builds the exact line the agent reads on stdin. nlohmann::json sorts object keys, so "message"
// comes before "type", and the content is an array with one text block. The tests compare strings,
// so a different key order would fail even with equal JSON.
std::string user_line(const std::string& text) {
  return json{{"message", {{"content", {{{"text", text}, {"type", "text"}}}}, {"role", "user"}}},
              {"type", "user"}}
      .dump();
}

class SessionResumeTest : public AppTest {
 protected:
  SessionResumeTest() { env_.set("FAKE_CLAUDE_RECORD", (dir_ / "rec").string()); }

  // The row starts as "paused", so a test can tell whether a resume changed the status. An empty
  // claude_session_id gives a row that has no conversation to return to.
  registry::SessionRecord make_row(const std::string& phase, const fs::path& workdir,
                                   const std::string& claude_session_id = kAgentSessionId) {
    auto created =
        registry_->create_session("t", "Issue", "ABC-9", {"api", "web"}, workdir.string(), "");
    EXPECT_TRUE(created);
    registry::SessionRecord record = *created;
    record.phase = phase;
    record.status_word = "paused";
    record.claude_session_id = claude_session_id;
    EXPECT_TRUE(registry_->upsert_session(record));
    return record;
  }
  // The slice starts at the flag itself and runs to the end of the arguments. If the flag is
  // absent, the result is empty and the comparison in the test fails.
  std::vector<std::string> args_after_prompt_tool() {
    auto record = FakeClaudeRecord::load(dir_ / "rec");
    EXPECT_TRUE(record);
    if (!record) return {};
    auto at = std::find(record->args.begin(), record->args.end(), "--permission-prompt-tool");
    return std::vector<std::string>(at, record->args.end());
  }
  // Counts stored events of kind "user" whose session_id is null. On a non-const object,
  // operator[] adds a missing key as null, so an event without session_id counts as well. Each
  // stored text must be a JSON object: parsing does not throw here, but value() throws on anything
  // else.
  std::size_t operator_messages(const std::string& key) {
    std::size_t count = 0;
    for (const auto& text : stored(key)) {
      json event = json::parse(text, nullptr, false);
      count += event.value("kind", "") == "user" && event["session_id"].is_null() ? 1 : 0;
    }
    return count;
  }
};

TEST_F(SessionResumeTest, UnknownRowsAndRowsWithoutAgentSessionFail) {
  start();
  auto missing = call("resume_session", {{"id", "s-404"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "session s-404 not found");

  // The input does not help here: without a stored agent conversation the call fails, and no
  // session may appear in the engine afterwards.
  const auto row = make_row("exec", project("r"), "");
  auto no_id = call("resume_session", {{"id", row.id}, {"input", "x"}});
  ASSERT_FALSE(no_id);
  EXPECT_EQ(no_id.error().message, "resume: у сессии нет сохранённого claude session_id");
  settle();
  EXPECT_FALSE(state_of(row.id));
}

// An exec session resumes in the agent's default mode, whatever mode its saved
// conversation ended in.
TEST_F(SessionResumeTest, AnExecSessionRestartsWithResumeAndAllowedToolsOutsidePlanMode) {
  // Set before start(). The value comes back as the --allowedTools argument at the end of the
  // list; the queue test below leaves the variable alone and expects no such flag.
  env_.set("KELM_PLAN_ALLOWED_TOOLS", "mcp__linear");
  const fs::path log = dir_ / "exec.stdin";
  start();
  const fs::path work = project("exec", FakeClaudeScript().stdin_log(log).agent().text());
  const auto row = make_row("exec", work);

  // Two spaces count as no input, so the agent's first line is kResumePrompt and not the blanks.
  EXPECT_EQ(call_ok("resume_session", {{"id", row.id}, {"input", "  "}}), nullptr);
  auto snap = wait_state(row.id, LiveSessionState::kIdle);
  EXPECT_EQ(
      args_after_prompt_tool(),
      (std::vector<std::string>{"--permission-prompt-tool", "stdio", "--resume", kAgentSessionId,
                                "--permission-mode", "default", "--allowedTools", "mcp__linear"}));
  auto record = FakeClaudeRecord::load(dir_ / "rec");
  EXPECT_TRUE(fs::equivalent(record->cwd, work));
  for (const auto& session : snap.sessions) {
    if (session.key != row.id) continue;
    EXPECT_EQ(session.session_id, kAgentSessionId);
    // The row lists "api" and "web"; the live session carries the first of them.
    EXPECT_EQ(session.repo, "api");
    EXPECT_EQ(session.issue, "ABC-9");
  }
  // A second message shows that the restarted agent still takes input, and that it arrives after
  // the resume prompt.
  ASSERT_TRUE(engine_->orders.send(order::SendInput{row.id, "later", {}}));
  EXPECT_EQ(wait_lines(log, 2),
            (std::vector<std::string>{user_line(kResumePrompt), user_line("later")}));

  auto stored_row = registry_->get_session(row.id);
  EXPECT_EQ((*stored_row)->status_word, "executing");
  EXPECT_EQ((*stored_row)->status_text, "возобновлено после перезапуска");
  EXPECT_EQ((*stored_row)->phase, "exec");
  EXPECT_EQ((*stored_row)->claude_session_id, kAgentSessionId);
}

TEST_F(SessionResumeTest, APlanSessionRestartsInPlanModeWithTheOperatorsInput) {
  const fs::path log = dir_ / "plan.stdin";
  start();
  const fs::path work = project("plan", FakeClaudeScript().stdin_log(log).agent().text());
  const auto row = make_row("plan", work);

  // Blanks decide only whether there is input at all. A message with other text goes to the agent
  // untrimmed, so the outer spaces must still be there in the log.
  EXPECT_EQ(call_ok("resume_session", {{"id", row.id}, {"input", " продолжай "}}), nullptr);
  wait_state(row.id, LiveSessionState::kIdle);
  EXPECT_EQ(args_after_prompt_tool(),
            (std::vector<std::string>{"--permission-prompt-tool", "stdio", "--resume",
                                      kAgentSessionId, "--permission-mode", "plan"}));
  EXPECT_EQ(wait_lines(log, 1).front(), user_line(" продолжай "));
  auto stored_row = registry_->get_session(row.id);
  // The new status follows the phase: "planning" for a plan row, "executing" for an exec row. The
  // status text is the same for both.
  EXPECT_EQ((*stored_row)->status_word, "planning");
  EXPECT_EQ((*stored_row)->status_text, "возобновлено после перезапуска");
}

TEST_F(SessionResumeTest, ALiveSessionGetsOnlyANonBlankInput) {
  start();
  const auto row = make_row("exec", project("live"));
  start_idle(row.id);
  // The baseline is taken after start_idle(), so messages stored while the session started do not
  // count. Blank and missing input must both leave it unchanged, and "ещё" must add exactly one.
  const std::size_t before = operator_messages(row.id);

  EXPECT_EQ(call_ok("resume_session", {{"id", row.id}, {"input", " \n\t"}}), nullptr);
  EXPECT_EQ(call_ok("resume_session", {{"id", row.id}}), nullptr);
  settle();
  EXPECT_EQ(operator_messages(row.id), before);

  EXPECT_EQ(call_ok("resume_session", {{"id", row.id}, {"input", "ещё"}}), nullptr);
  settle();
  EXPECT_EQ(operator_messages(row.id), before + 1);
  EXPECT_EQ(**registry_->get_session(row.id), row);  // the live path leaves the row alone
}

// The first message follows the Start as its own order; while the Start
// waits in the launch queue, the engine keeps the message with it.
TEST_F(SessionResumeTest, TheFirstMessageReachesAnAgentWhoseStartWaitedInTheQueue) {
  const fs::path log = dir_ / "held.stdin";
  start();
  // Five running sessions fill the launch slots, so the resumed one becomes the sixth and has to
  // wait.
  for (int i = 1; i <= 5; ++i) start_idle("busy-" + std::to_string(i));
  const fs::path work = project("held", FakeClaudeScript().stdin_log(log).agent().text());
  const auto row = make_row("exec", work);

  EXPECT_EQ(call_ok("resume_session", {{"id", row.id}}), nullptr);
  settle();
  EXPECT_EQ(state_of(row.id), LiveSessionState::kQueued);
  // The fake agent writes this log, so a missing file shows that its process has not read anything
  // yet.
  EXPECT_FALSE(fs::exists(log));

  // Stopping any one of the busy sessions frees a slot. The waiting start then runs with the same
  // arguments as a direct one, and the prompt arrives exactly once.
  ASSERT_TRUE(engine_->orders.send(order::Stop{"busy-3"}));
  wait_state(row.id, LiveSessionState::kIdle);
  EXPECT_EQ(wait_lines(log, 1), std::vector<std::string>{user_line(kResumePrompt)});
  EXPECT_EQ(args_after_prompt_tool(),
            (std::vector<std::string>{"--permission-prompt-tool", "stdio", "--resume",
                                      kAgentSessionId, "--permission-mode", "default"}));
}

TEST_F(SessionResumeTest, AfterTheLoopIsGoneARestartFailsAndLeavesTheRow) {
  start(AppOptions{.run_loop = false});
  const auto row = make_row("exec", project("gone"));
  // With no loop to take the order, the call has to report the failure. The row must stay
  // "paused", or it would claim to be executing with no agent behind it.
  auto failed = call("resume_session", {{"id", row.id}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "channel closed");
  EXPECT_EQ((*registry_->get_session(row.id))->status_word, "paused");
}

}  // namespace
}  // namespace kelm::desktop::testing
