// A session's life through the real start-up in the headless harness:
// handoff resume, input, stored events, stop with its note, restart on the
// agent's conversation, delete.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "fake_claude_script.h"
#include "harness_client.h"
#include "temp_dir.h"

namespace kelm {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakeClaudeRecord;
using testing::FakeClaudeScript;
using testing::HarnessClient;

// A key that is not in the snapshot gives false, the same as a wrong word, so a wait built on this
// simply goes on until the row appears and shows the word.
bool has_status(const json& snapshot, const std::string& key, const std::string& word) {
  for (const auto& session : snapshot["sessions"]) {
    if (session["key"] == key) return session["status_word"] == word;
  }
  return false;
}

// The seq of the newest snapshot printed so far, so that a wait can skip
// the snapshots that came before an order.
std::int64_t last_snapshot_seq(const HarnessClient& harness) {
  auto snapshots = harness.payloads("kelm://snapshot");
  // Before the first snapshot the answer is 0, so a later test with > still works and takes a
  // snapshot with a positive seq as newer.
  return snapshots.empty() ? 0 : snapshots.back()["seq"].get<std::int64_t>();
}

TEST(SessionHarness, ASessionIsResumedStoppedRestartedAndDeleted) {
  testing::TempDir dir;
  const fs::path projects = dir / "projects";
  const fs::path log = dir / "api.stdin";
  // The script lies in the folder of the repo "api", which handoff_resume names below; the handoff
  // note is later looked for in the same folder.
  dir.write("projects/api/fake-claude.script", FakeClaudeScript().stdin_log(log).agent().text());
  HarnessClient harness(testing::HarnessOptions{
      dir / "data",
      KELM_FAKE_CLAUDE,
      {"KELM_PROJECTS_DIR=" + projects.string(),
       "KELM_PLAN_ALLOWED_TOOLS=", "FAKE_CLAUDE_RECORD=" + (dir / "rec").string()},
      {"KELM_LINEAR_API_KEY", "LINEAR_API_KEY", "DRAVO_MIRREL_LINEAR_API_KEY", "FAKE_CLAUDE_SCRIPT",
       "FAKE_CLAUDE_STDIN_LOG", "FAKE_CLAUDE_SESSION_ID"}});
  ASSERT_TRUE(harness.setup_ok()) << harness.setup_error();

  auto resumed = harness.call("handoff_resume", {{"repo", "api"}, {"issue", "ABC-1"}});
  ASSERT_TRUE(resumed.ok) << resumed.error;
  // The answer of handoff_resume is the session's id. The same string is the key in snapshots and
  // stream events, and the argument of the later commands.
  const std::string id = resumed.value;
  // Input goes out only when the first turn is over. Otherwise the operator's message could fall
  // among the events of that turn, and the exact list of kinds below would depend on timing.
  ASSERT_TRUE(harness.wait_event(
      "kelm://snapshot", [&](const json& s) { return has_status(s, id, "ready_for_input"); }));

  ASSERT_TRUE(harness.call("send_input", {{"sessionKey", id}, {"text", "/say готово"}}).ok);
  auto answer = harness.wait_event("kelm://stream-event", [&](const json& e) {
    return e["session_key"] == id && e["event"]["kind"] == "assistant";
  });
  ASSERT_TRUE(answer);
  // The resume turn has already ended with a result event of its own. Only a result with a higher
  // seq than this answer proves that the /say turn has ended.
  const std::int64_t answer_seq = (*answer)["seq"];
  ASSERT_TRUE(harness.wait_event("kelm://stream-event", [&](const json& e) {
    return e["session_key"] == id && e["event"]["kind"] == "result" &&
           e["seq"].get<std::int64_t>() > answer_seq;
  }));
  auto events = harness.call("session_events", {{"sessionKey", id}});
  ASSERT_TRUE(events.ok) << events.error;
  std::vector<std::string> kinds;
  // Only the kinds are compared, in stored order: init and result come from the resume turn; user
  // is the operator's message, followed by the init, assistant and result of its turn.
  for (const auto& event : events.value) kinds.push_back(event["event"]["kind"]);
  // The fake agent answers "/linear:resume" with no text of its own.
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"init", "result", "user", "init", "assistant", "result"}));

  // The snapshot bridge has written the agent's session id into the row by now.
  ASSERT_TRUE(harness.call("stop_session", {{"id", id}}).ok);
  ASSERT_TRUE(harness.wait_event("kelm://snapshot",
                                 [&](const json& s) { return has_status(s, id, "paused"); }));
  // Read only after the snapshot shows paused, since the note is written as part of the stop.
  std::ifstream note_file(projects / "api" / ".handoff" / "ABC-1.md");
  std::stringstream note;
  note << note_file.rdbuf();
  // The newlines on both sides pin the heading to the start of a line and the agent's last text to
  // exactly "готово", the word that /say made it answer.
  EXPECT_NE(note.str().find("\n## Хвост контекста (последний текст агента)\n\nготово\n"),
            std::string::npos)
      << note.str();
  auto listed = harness.call("handoff_list");
  ASSERT_TRUE(listed.ok);
  ASSERT_EQ(listed.value.size(), 1u);
  EXPECT_EQ(listed.value[0]["issue"], "ABC-1");

  auto sessions = harness.call("list_sessions");
  ASSERT_TRUE(sessions.ok);
  ASSERT_EQ(sessions.value.size(), 1u);
  EXPECT_EQ(sessions.value[0]["status_word"], "paused");
  EXPECT_EQ(sessions.value[0]["status_text"], "прервано оператором");
  // Kept from before the restart, to be compared with the argument that the restarted agent gets.
  const std::string agent_session = sessions.value[0]["claude_session_id"];
  ASSERT_FALSE(agent_session.empty());

  // Must be read before resume_session is called. The session was ready_for_input before the stop
  // too, so without this bound an old snapshot would satisfy the wait at once.
  const std::int64_t before_resume = last_snapshot_seq(harness);
  ASSERT_TRUE(harness.call("resume_session", {{"id", id}}).ok);
  ASSERT_TRUE(harness.wait_event("kelm://snapshot", [&](const json& s) {
    return s["seq"].get<std::int64_t>() > before_resume && has_status(s, id, "ready_for_input");
  }));
  auto record = FakeClaudeRecord::load(dir / "rec");
  ASSERT_TRUE(record);
  auto resume_arg = std::find(record->args.begin(), record->args.end(), "--resume");
  ASSERT_NE(resume_arg, record->args.end());
  // The value stands right after the flag: the new agent process continues the conversation of the
  // stopped one instead of beginning another.
  EXPECT_EQ(*(resume_arg + 1), agent_session);

  ASSERT_TRUE(harness.call("delete_session", {{"id", id}}).ok);
  ASSERT_TRUE(harness.wait_event("kelm://snapshot", [&](const json& s) {
    for (const auto& session : s["sessions"]) {
      if (session["key"] == id) return false;
    }
    return true;
  }));
  // After the delete both commands still answer, with empty arrays: the row is gone and so are the
  // stored events.
  EXPECT_EQ(harness.call("list_sessions").value, json::array());
  EXPECT_EQ(harness.call("session_events", {{"sessionKey", id}}).value, json::array());
}

// Tells from /proc whether a process has ended. An unreadable stat file gives empty text, which
// means that the pid no longer exists. A zombie (Z) counts as gone too, because it has ended and
// only waits for its parent to collect it.
bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state letter follows the command name in parentheses, and that name may itself hold a ')'.
  // In "42 (a) b) Z 1" the last ')' is the one after b, and two characters on stands Z.
  const auto close = text.rfind(')');
  return text.empty() || (close != std::string::npos && close + 2 < text.size() &&
                          (text[close + 2] == 'Z' || text[close + 2] == 'X'));
}

// Polls up to 2000 times with 10 ms between, about 20 seconds, and returns 0 if no pid turned up
// by then.
pid_t read_pid(const fs::path& file) {
  pid_t pid = 0;
  for (int i = 0; i < 2000 && pid == 0; ++i) {
    std::ifstream in(file);
    // The shell creates the file before echo fills it, so an open file may still be empty; that
    // counts as not there yet.
    if (!(in >> pid)) pid = 0;
    if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pid;
}

// When the program ends, no agent is left running unsupervised: its whole
// process group is killed, and a gate it waits at is not answered (a denial
// at the end would let it go on alone).
TEST(SessionHarness, AtTheEndTheAgentsAreKilledWithoutAnswersToTheirGates) {
  testing::TempDir dir;
  const fs::path projects = dir / "projects";
  const fs::path log = dir / "api.stdin";
  // In the script's shell $PPID is the agent that runs it and $! is the sleep just put in the
  // background. The sleep stands for a child process that would outlive an agent killed alone.
  const std::string pids = "echo $PPID > '" + (dir / "agent.pid").string() + "'; sleep 300 & " +
                           "echo $! > '" + (dir / "sleep.pid").string() + "'";
  dir.write("projects/api/fake-claude.script",
            FakeClaudeScript().stdin_log(log).shell(pids).agent().text());
  HarnessClient harness(testing::HarnessOptions{
      dir / "data",
      KELM_FAKE_CLAUDE,
      {"KELM_PROJECTS_DIR=" + projects.string(), "KELM_PLAN_ALLOWED_TOOLS="},
      {"KELM_LINEAR_API_KEY", "LINEAR_API_KEY", "DRAVO_MIRREL_LINEAR_API_KEY", "FAKE_CLAUDE_SCRIPT",
       "FAKE_CLAUDE_STDIN_LOG", "FAKE_CLAUDE_RECORD"}});
  ASSERT_TRUE(harness.setup_ok()) << harness.setup_error();
  auto resumed = harness.call("handoff_resume", {{"repo", "api"}, {"issue", "ABC-2"}});
  ASSERT_TRUE(resumed.ok) << resumed.error;
  const std::string id = resumed.value;
  ASSERT_TRUE(harness.wait_event(
      "kelm://snapshot", [&](const json& s) { return has_status(s, id, "ready_for_input"); }));
  // The tool request brings the agent to a gate, and the test never answers it, so the program
  // ends while the agent waits there.
  ASSERT_TRUE(harness.call("send_input", {{"sessionKey", id}, {"text", "/tool touch x"}}).ok);
  ASSERT_TRUE(harness.wait_event(
      "kelm://snapshot", [&](const json& s) { return has_status(s, id, "waiting_approval"); }));
  const pid_t agent = read_pid(dir / "agent.pid");
  const pid_t sleeper = read_pid(dir / "sleep.pid");
  // A pid of 0 means that read_pid gave up. It must stop the test here, since /proc has no entry 0
  // and gone(0) would let the checks below pass for nothing.
  ASSERT_GT(agent, 0);
  ASSERT_GT(sleeper, 0);

  EXPECT_EQ(harness.finish(), 0);
  EXPECT_TRUE(gone(agent));
  // The agent must be gone as soon as finish() returns, while its child gets up to 500 polls of 10
  // ms, about 5 seconds, to disappear.
  for (int i = 0; i < 500 && !gone(sleeper); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone(sleeper)) << "the agent's sleep 300 lives on";
  // The log holds what the agent read on its stdin, so the absence of a control_response shows
  // that it got neither an allow nor a denial.
  for (const auto& line : testing::read_lines(log)) {
    EXPECT_EQ(line.find("control_response"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace kelm
