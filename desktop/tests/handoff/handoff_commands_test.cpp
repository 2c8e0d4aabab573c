// handoff_save, handoff_list and handoff_resume through the dispatcher, with
// the engine running fake-claude and a fake Linear GraphQL server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "app_fixture.h"
#include "fake_claude_script.h"
#include "fake_http_server.h"
#include "fake_linear.h"
#include "linear/queries.h"
#include "poll_until.h"

namespace kelm::desktop::testing {
namespace {

namespace fs = std::filesystem;
using kelm::testing::FakeClaudeRecord;
using kelm::testing::FakeClaudeScript;
using kelm::testing::FakeHttpServer;
using kelm::testing::ScriptedResponse;
using nlohmann::json;

using kelm::testing::read_file;

json assistant(json content) {
  return json{{"kind", "assistant"}, {"session_id", "x"}, {"message", {{"content", content}}}};
}
json text_block(const std::string& text) { return json{{"type", "text"}, {"text", text}}; }

class HandoffCommandsTest : public AppTest {
 protected:
  // Creates the row and then upserts it with a status and phase, since the note prints both. The
  // workdir decides where the note is written. Of the two repos, the note and comment name only
  // the first, "api".
  registry::SessionRecord make_session(const std::string& key, const fs::path& workdir) {
    auto created = registry_->create_session("Чинить вход", "Issue", key, {"api", "web"},
                                             workdir.string(), "task");
    EXPECT_TRUE(created) << created.error().message;
    registry::SessionRecord record = *created;
    record.status_word = "executing";
    record.phase = "exec";
    EXPECT_TRUE(registry_->upsert_session(record));
    return record;
  }
  void append(const std::string& key, const json& event) {
    ASSERT_TRUE(runs_->append_stream_event("desktop", key, event.dump()));
  }
  // Stores the text as it is, so a test can also put a line that is not JSON into the stream.
  void append_text(const std::string& key, const std::string& text) {
    ASSERT_TRUE(runs_->append_stream_event("desktop", key, text));
  }
  void use_linear(FakeHttpServer& server) { linear_ = linear_client_of(server); }
  // Waits for background tasks such as the comment post to end. After it, a request count is
  // final. The poll result is not checked here because the assertion below reports a timeout.
  void wait_tasks_idle() {
    kelm::testing::poll_until([&] { return tasks_->running() == 0; }, kWait);
    ASSERT_EQ(tasks_->running(), 0u);
  }
};

TEST_F(HandoffCommandsTest, SaveWritesTheNoteAndPostsTheCommentOnTheIssue) {
  FakeHttpServer server;
  // Answers are given in request order: the issue lookup first, then the mutation that creates the
  // comment.
  server.enqueue(ScriptedResponse::json(R"({"data":{"issue":{"id":"uuid-7"}}})"));
  server.enqueue(ScriptedResponse::json(R"({"data":{"commentCreate":{"success":true}}})"));
  use_linear(server);
  start();
  const fs::path work = project("api");
  const auto record = make_session("ABC-7", work);
  // One of three items is completed, which becomes "план 1/3" in the comment, while the note shows
  // each item with its own mark.
  const json todos = json::array({{{"status", "completed"}, {"content", "a"}},
                                  {{"status", "in_progress"}, {"content", "b"}},
                                  {{"status", "pending"}, {"content", "c"}}});
  append(record.id,
         assistant(json::array(
             {{{"type", "tool_use"}, {"name", "TodoWrite"}, {"input", {{"todos", todos}}}}})));
  // A stream key made of the session id, a colon and a repository name belongs to the session, so
  // this text becomes the context tail.
  append(record.id + ":api", assistant(json::array({text_block("готово\nпочти")})));
  // A line that does not parse must be skipped without spoiling the events around it.
  append_text(record.id, "not json");
  // This event is newer but holds no text, so the tail stays with the earlier message.
  append(record.id, assistant(json::array({{{"type", "tool_use"}, {"name", "Bash"}}})));
  // This key also begins with the session id, but no colon follows it. If streams were matched by
  // the bare prefix, this newer text would replace the right tail.
  append(record.id + "0", assistant(json::array({text_block("another session")})));

  auto path = call_ok("handoff_save", {{"id", record.id}});
  EXPECT_EQ(path, (work / ".handoff" / "ABC-7.md").string());
  EXPECT_EQ(read_file(work / ".handoff" / "ABC-7.md"),
            "# Handoff ABC-7\n\n- сессия: Чинить вход\n- статус: executing · фаза exec\n"
            "- репо: api\n- источник: kelm (авто-сохранение при выходе из сессии)\n\n"
            "## План (последний TodoWrite)\n- [x] a\n- [>] b\n- [ ] c\n\n"
            "## Хвост контекста (последний текст агента)\n\nготово\nпочти\n\n"
            "## Как продолжить\n\n`/linear:resume ABC-7` — файл подберётся автоматически; "
            "финальным коммитом — `git rm` этого файла.\n");

  // The command may return its path before the comment has been posted, so the requests have to be
  // waited for.
  ASSERT_TRUE(server.wait_for_requests(2, kWait));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  auto lookup = json::parse(requests[0].body);
  EXPECT_EQ(lookup["query"], std::string(linear::ISSUE_ID_QUERY));
  // The lookup sends the readable key, and the mutation below uses the id from its answer,
  // "uuid-7".
  EXPECT_EQ(lookup["variables"], (json{{"id", "ABC-7"}}));
  auto mutation = json::parse(requests[1].body);
  EXPECT_EQ(mutation["query"], std::string(linear::COMMENT_CREATE_MUTATION));
  EXPECT_EQ(
      mutation["variables"],
      (json{{"id", "uuid-7"},
            {"body",
             "🤝 **Handoff (kelm)**\n\n- сессия: Чинить вход\n"
             "- статус: executing · фаза exec · план 1/3\n"
             "- артефакт: `.handoff/ABC-7.md` в `api`\n- продолжить: `/linear:resume ABC-7`\n\n"
             "готово\nпочти"}}));
}

// A null issue in the lookup answer means there is no id to comment on, so the mutation is not
// sent. The save itself still succeeds.
TEST_F(HandoffCommandsTest, AnUnknownIssuePostsNoComment) {
  FakeHttpServer server;
  server.enqueue(ScriptedResponse::json(R"({"data":{"issue":null}})"));
  use_linear(server);
  start();
  const auto record = make_session("ABC-8", project("api"));
  call_ok("handoff_save", {{"id", record.id}});
  ASSERT_TRUE(server.wait_for_requests(1, kWait));
  // Without this wait a late second request could arrive after the count and go unnoticed.
  wait_tasks_idle();
  EXPECT_EQ(server.request_count(), 1u);
}

// With an empty key the session id names the file, and the note shows a placeholder where the
// issue would stand. Nothing is looked up, so no answers are queued and the server must see no
// request.
TEST_F(HandoffCommandsTest, ASessionWithoutKeyIsNamedAfterItsIdAndPostsNothing) {
  FakeHttpServer server;
  use_linear(server);
  start();
  const fs::path work = project("api");
  const auto record = make_session("", work);
  auto path = call_ok("handoff_save", {{"id", record.id}});
  EXPECT_EQ(path, (work / ".handoff" / (record.id + ".md")).string());
  const std::string note = read_file(work / ".handoff" / (record.id + ".md"));
  // rfind with position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(note.rfind("# Handoff (без issue)\n", 0), 0u) << note;
  EXPECT_NE(note.find("`/linear:resume <issue>`"), std::string::npos) << note;
  wait_tasks_idle();
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(HandoffCommandsTest, SaveErrorsNameTheCause) {
  start();
  auto missing = call("handoff_save", {{"id", "s-404"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "session s-404 not found");

  // A key holding "/" never lands outside the .handoff folder.
  const fs::path work = project("api");
  // From projects/api/.handoff the two ".." steps lead to projects, so a followed key would create
  // projects/escape.md, the path checked below.
  const auto escaping = make_session("../../escape", work);
  auto refused = call("handoff_save", {{"id", escaping.id}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.rfind("handoff write: ", 0), 0u) << refused.error().message;
  EXPECT_FALSE(fs::exists(projects_ / "escape.md"));

  // A cloned .handoff that is a link to elsewhere is not written through.
  const fs::path linked = project("linked");
  fs::create_directories(dir_ / "elsewhere");
  fs::create_symlink(dir_ / "elsewhere", linked / ".handoff");
  const auto through_link = make_session("ABC-9", linked);
  auto link_refused = call("handoff_save", {{"id", through_link.id}});
  ASSERT_FALSE(link_refused);
  EXPECT_EQ(link_refused.error().message.rfind("handoff dir: ", 0), 0u);
  // The refusal comes before anything is created, so the target of the link stays empty.
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

TEST_F(HandoffCommandsTest, ListReadsTheProjectsFolder) {
  start();
  dir_.write("projects/api/.handoff/ABC-1.md", "older");
  dir_.write("projects/web/.handoff/ABC-2.md", "newer");
  // The two entries are access time and modification time. Setting ABC-1 to second 1000 makes it
  // far older than ABC-2, so the order does not depend on how fast both files were written.
  struct timespec old_times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (projects_ / "api/.handoff/ABC-1.md").c_str(), old_times, 0), 0);
  auto list = call_ok("handoff_list");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["issue"], "ABC-2");
  EXPECT_EQ(list[0]["brief"], "newer");
  EXPECT_EQ(list[1]["issue"], "ABC-1");
  EXPECT_EQ(list[1]["modified"], 1000);
  EXPECT_EQ(list[1]["path"], (projects_ / "api/.handoff/ABC-1.md").string());
}

TEST_F(HandoffCommandsTest, ResumeStartsTheAgentInTheRepositoryWithTheResumeCommand) {
  // The space after the comma is on purpose: the agent must receive the list as
  // "mcp__linear,mcp__git".
  env_.set("KELM_PLAN_ALLOWED_TOOLS", "mcp__linear, mcp__git");
  env_.set("FAKE_CLAUDE_RECORD", (dir_ / "rec").string());
  const fs::path log = dir_ / "resume.stdin";
  start();
  const fs::path repo = project("api", FakeClaudeScript().stdin_log(log).agent().text());

  auto id = call_ok("handoff_resume", {{"repo", "api"}, {"issue", "ABC-7"}});
  ASSERT_TRUE(id.is_string());
  const std::string key = id.get<std::string>();
  // The session is idle once the first turn has ended, so the message sent next forms a turn of
  // its own.
  wait_state(key, orchestrator::LiveSessionState::kIdle);

  // A later message shows that the first one was written exactly once.
  ASSERT_TRUE(engine_->orders.send(orchestrator::order::SendInput{key, "later", {}}));
  // If the resume command had been written twice, its copy would be the second line instead of
  // "later".
  auto lines = wait_lines(log, 2);
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{
          R"({"message":{"content":[{"text":"/linear:resume ABC-7","type":"text"}],"role":"user"},"type":"user"})",
          R"({"message":{"content":[{"text":"later","type":"text"}],"role":"user"},"type":"user"})"}));

  auto record = FakeClaudeRecord::load(dir_ / "rec");
  ASSERT_TRUE(record);
  // Compares the folders themselves and not their spelling, so a temporary folder reached through
  // a link still matches.
  EXPECT_TRUE(fs::equivalent(record->cwd, repo)) << record->cwd;
  const std::vector<std::string> tail(record->args.end() - 4, record->args.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"--permission-prompt-tool", "stdio", "--allowedTools",
                                            "mcp__linear,mcp__git"}));
  // A handoff continues from the note in a new agent session, so the agent must not be told to
  // resume an earlier one.
  EXPECT_EQ(std::find(record->args.begin(), record->args.end(), "--resume"), record->args.end());

  auto row = registry_->get_session(key);
  // The outer check covers a failed query and the inner one a missing row.
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->title, "resume ABC-7");
  EXPECT_EQ((*row)->kind, "Issue");
  EXPECT_EQ((*row)->key, "ABC-7");
  EXPECT_EQ((*row)->repos, std::vector<std::string>{"api"});
  // The row keeps an empty workdir even though the agent ran in the repository folder.
  EXPECT_EQ((*row)->workdir, "");
  EXPECT_EQ((*row)->session_type, "task");
  EXPECT_EQ((*row)->tab, registry::Tab::kSessions);
  EXPECT_EQ((*row)->phase, "exec");
  EXPECT_EQ((*row)->status_word, "executing");
  EXPECT_EQ((*row)->status_text, "resume из handoff");
}

// A repository name without a folder falls back to the projects folder instead of failing. As no
// tool list is set in the environment here, the --allowedTools flag must be left out altogether.
TEST_F(HandoffCommandsTest, ResumeOfARepositoryWithoutFolderRunsInTheProjectsFolder) {
  env_.set("FAKE_CLAUDE_RECORD", (dir_ / "rec").string());
  start();
  auto id = call_ok("handoff_resume", {{"repo", "nowhere"}, {"issue", "ABC-1"}});
  wait_state(id.get<std::string>(), orchestrator::LiveSessionState::kIdle);
  auto record = FakeClaudeRecord::load(dir_ / "rec");
  ASSERT_TRUE(record);
  EXPECT_TRUE(fs::equivalent(record->cwd, projects_)) << record->cwd;
  EXPECT_EQ(std::find(record->args.begin(), record->args.end(), "--allowedTools"),
            record->args.end());
}

// With no loop running, the start order cannot be delivered and the call fails. The row is created
// before that and is not rolled back. Its status text is still "исполнение", not the "resume из
// handoff" seen after a successful start.
TEST_F(HandoffCommandsTest, ResumeAfterTheLoopIsGoneFailsAndKeepsTheRow) {
  start(AppOptions{.run_loop = false});
  auto failed = call("handoff_resume", {{"repo", "api"}, {"issue", "ABC-1"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "channel closed");
  auto rows = registry_->list_sessions();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].status_text, "исполнение");
}

}  // namespace
}  // namespace kelm::desktop::testing
