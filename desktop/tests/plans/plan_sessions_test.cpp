/*
 * Checks what start_plan_session makes of a stored draft: the prompt and arguments of the agent,
 * the status in the registry, and the cases where no agent may start. The prompt tests launch a
 * fake agent through start_and_record and read the prompt back from its recorded -p argument. What
 * the Linear server answers, or the lack of a client, decides the context block at the end of that
 * prompt. The last tests turn to repeated, overlapping and failing calls, and count what reached
 * the agent and the server.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "linear/error.h"
#include "linear/queries.h"
#include "plans_fixture.h"

namespace kelm::desktop::testing {
namespace {

using kelm::testing::FakeClaudeRecord;
using kelm::testing::RecordedRequest;
using kelm::testing::ScriptedResponse;
using nlohmann::json;
using orchestrator::LiveSessionState;

// Gives the argument after the first occurrence of flag. A flag that is absent or stands last
// gives a text such as "<no -p>", which then shows up in the failed comparison.
std::string arg_after(const std::vector<std::string>& args, const std::string& flag) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == flag) return args[i + 1];
  }
  return "<no " + flag + ">";
}

bool has_arg(const std::vector<std::string>& args, const std::string& arg) {
  return std::find(args.begin(), args.end(), arg) != args.end();
}

// Without a newline find gives npos and substr returns the whole text, which is what the one-line
// prompt of a "regular" session needs.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// What follows "Контекст Linear:\n" at the end of a prompt.
std::string context_of(const std::string& prompt) {
  const std::string marker = "\n\nКонтекст Linear:\n";
  // Takes the last marker, so the same words earlier in the prompt do not cut it short. A missing
  // block gives "<no context>", which differs from a block that is there but empty.
  const auto at = prompt.rfind(marker);
  return at == std::string::npos ? "<no context>" : prompt.substr(at + marker.size());
}

// Adds the launch that the prompt tests share: start a draft, then read back what its agent was
// given.
class PlanSessionTest : public PlanAppTest {
 protected:
  // Starts the draft and returns the agent's recorded arguments.
  std::vector<std::string> start_and_record(const std::string& id, const std::string& name) {
    // Each launch within a test needs its own name; with a shared one, wait_record could find the
    // recording of an earlier agent.
    const auto prefix = dir_ / ("rec-" + name);
    env_.set("FAKE_CLAUDE_RECORD", prefix.string());
    auto answer = call("start_plan_session", {{"id", id}});
    // EXPECT is used because the fatal ASSERT macros work only in functions that return void. The
    // error text is evaluated only when the check fails, so a successful answer is never asked for
    // its error.
    EXPECT_TRUE(answer) << answer.error().message;
    if (answer) {
      EXPECT_TRUE(answer->is_null());
    }
    auto record = wait_record(prefix);
    EXPECT_TRUE(record) << "agent of " << id << " never started";
    // An empty list lets the caller carry on: its prompt then reads "<no -p>" and its own checks
    // fail as well.
    return record ? record->args : std::vector<std::string>{};
  }

  std::string prompt_of(const std::vector<std::string>& args) { return arg_after(args, "-p"); }
};

// Blockers are filtered by the type of their state: of the four, the completed ABC-5 and the
// canceled ABC-6 drop out, and the other two keep their order.
TEST_F(PlanSessionTest, IssueContextListsOpenBlockersOnly) {
  linear_server_.set_handler([](const RecordedRequest&) {
    return data_answer(
        {{"issue", issue_node("ABC-12", "Починить вход", "In Progress", "started", {},
                              {{"ABC-3", "started"},
                               {"ABC-4", "unstarted"},
                               {"ABC-5", "completed"},
                               {"ABC-6", "canceled"}})}});
  });
  start({.linear = true});
  auto row = draft("Вход", "ABC-12", "task");
  const auto args = start_and_record(row.id, "issue");
  const std::string prompt = prompt_of(args);
  EXPECT_EQ(first_line(prompt),
            "Ты — plan-сессия kelm по цели ABC-12 «Вход». Работай как /linear:work в plan mode:");
  EXPECT_EQ(context_of(prompt),
            "- ABC-12 «Починить вход» · state: In Progress · open blockers: ABC-3, ABC-4\n");
  EXPECT_EQ(arg_after(args, "--permission-mode"), "plan");
  EXPECT_EQ(arg_after(args, "--permission-prompt-tool"), "stdio");
  EXPECT_FALSE(has_arg(args, "--allowedTools"));
  EXPECT_FALSE(has_arg(args, "--mcp-config"));

  // The issue is asked for by its key, passed as the "id" variable. at(0) throws if no request was
  // made.
  auto request = json::parse(linear_server_.requests().at(0).body);
  EXPECT_EQ(request["variables"]["id"], "ABC-12");
  // The row says "planning" but stays on the drafts tab; starting the plan does not move it to the
  // sessions.
  auto stored = registry_->get_session(row.id);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->status_word, "planning");
  EXPECT_EQ((*stored)->status_text, "plan · ресерч");
  EXPECT_EQ((*stored)->tab, registry::Tab::kDrafts);
  auto session = wait_state(row.id, LiveSessionState::kIdle);
  (void)session;
  EXPECT_EQ(live(row.id)->issue, "ABC-12");
}

// The draft has an empty session type and still gets the plan prompt. An issue without blockers
// shows "нет" in place of a list.
TEST_F(PlanSessionTest, WholePlanPromptWithoutIssueHasNoBlockersWord) {
  linear_server_.enqueue(
      data_answer({{"issue", issue_node("ABC-1", "Одна", "Todo", "unstarted")}}));
  start({.linear = true});
  auto row = draft("Одна", "ABC-1", "");
  EXPECT_EQ(prompt_of(start_and_record(row.id, "whole")),
            "Ты — plan-сессия kelm по цели ABC-1 «Одна». Работай как /linear:work в plan mode:\n"
            "1. Первым сообщением дай статус-резолв цели: свободна / уже есть сессия / блокеры / "
            "можно ли брать и почему.\n"
            "2. Сам поресерчь репо и Linear, выкати краткий план + микро-понимание.\n"
            "3. Тудушки веди через TodoWrite (плоский список с репо в скобках, если кросс-репо).\n"
            "4. Финальный план выкати обычным сообщением прямо в чат (markdown), НЕ в plan-файл "
            "(оператор его не видит).\n"
            "5. Когда план готов — заверши его вызовом ExitPlanMode (это поднимет оператору гейт "
            "выхода из plan-режима с выбором автономии). До вызова ExitPlanMode — только анализ, "
            "read-only, никаких мутаций.\n"
            "\n"
            "Контекст Linear:\n"
            "- ABC-1 «Одна» · state: Todo · open blockers: нет\n");
}

// The parameter says whether a Linear client is set up. In both cases the agent starts anyway and
// the prompt tells it why the context is missing.
class ContextFallbackTest : public PlanSessionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ContextFallbackTest, NoClientOr401) {
  const bool with_client = GetParam();
  linear_server_.set_handler(
      [](const RecordedRequest&) { return ScriptedResponse::text(401, "no"); });
  start({.linear = with_client});
  auto row = draft("T", "ABC-2", "task");
  const std::string expected =
      with_client
          ? "(linear resolve недоступен: " + linear::LinearError::unauthorized().text() + ")\n"
          : "(контекст Linear недоступен — отресерчь сам)\n";
  EXPECT_EQ(context_of(prompt_of(start_and_record(row.id, "fallback"))), expected);
  // A refused request is not repeated, and without a client the server is not contacted at all.
  EXPECT_EQ(linear_server_.request_count(), with_client ? 1u : 0u);
}

// The generated names replace the default parameter suffix in the test names, so a failing run
// says which case it was.
INSTANTIATE_TEST_SUITE_P(Plans, ContextFallbackTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Unauthorized" : "NoClient"; });

// The context is cut to the first 20 issues in the order Linear gave them. BIG-21 to BIG-35 are
// dropped without a note, as the exact comparison shows.
TEST_F(PlanSessionTest, ProjectOfThirtyFiveIssuesGivesTwentyLines) {
  linear_server_.set_handler([](const RecordedRequest& request) {
    const json body = json::parse(request.body);
    // A project takes two requests: the search by name yields its id, and the second request
    // yields its issues.
    if (body["query"] == linear::PROJECT_SEARCH_QUERY) {
      return data_answer({{"projects", {{"nodes", {{{"id", "p1"}, {"name", "Big"}}}}}}});
    }
    json nodes = json::array();
    for (int i = 1; i <= 35; ++i) {
      nodes.push_back(
          issue_node("BIG-" + std::to_string(i), "I" + std::to_string(i), "Todo", "unstarted"));
    }
    return data_answer(
        {{"project", {{"issues", {{"nodes", nodes}, {"pageInfo", {{"hasNextPage", false}}}}}}}});
  });
  start({.linear = true});
  auto row = draft("Big", "Big", "task", {}, "Project");
  std::string expected;
  for (int i = 1; i <= 20; ++i) {
    expected += "- BIG-" + std::to_string(i) + " «I" + std::to_string(i) +
                "» · state: Todo · open blockers: нет\n";
  }
  EXPECT_EQ(context_of(prompt_of(start_and_record(row.id, "project"))), expected);
}

// Sessions count as being on the target when their key is the same, whatever their type. The
// archived one has the latest activity, 400, and would head the list if it were not skipped; the
// session itself is left out too. With such a warning present, the line about the missing Linear
// context does not appear.
TEST_F(PlanSessionTest, WarnsAboutOtherLocalSessionsOnTheTarget) {
  start();
  auto self = draft("Сама", "ABC-9", "task");
  auto first = draft("Первая", "ABC-9", "task");
  auto second = draft("Вторая", "ABC-9", "research");
  auto archived = draft("Архив", "ABC-9", "task");
  auto other = draft("Чужая", "ABC-10", "task");
  // A fixed listing order: most recent activity first.
  first.last_activity = 300;
  second.last_activity = 200;
  archived.last_activity = 400;
  archived.tab = registry::Tab::kArchived;
  self.last_activity = 100;
  // The times and the tab were changed on local copies, so they have to be written back before the
  // start reads the registry.
  for (const auto& record : {first, second, archived, self}) {
    ASSERT_TRUE(registry_->upsert_session(record));
  }
  EXPECT_EQ(context_of(prompt_of(start_and_record(self.id, "warn"))),
            "Внимание: на эту цель уже есть локальные сессии: Первая; Вторая\n");
  (void)other;
}

// An empty key is compared like any other, so two drafts without a key count as sharing a target.
// In the first line the title takes the place of the missing key.
TEST_F(PlanSessionTest, EmptyKeyWarnsAboutOtherSessionsWithoutKey) {
  start();
  auto self = draft("Без ключа", "", "task");
  auto other = draft("Тоже без", "", "regular");
  (void)other;
  const std::string prompt = prompt_of(start_and_record(self.id, "nokey"));
  EXPECT_EQ(first_line(prompt),
            "Ты — plan-сессия kelm по цели Без ключа «Без ключа». Работай как /linear:work в plan "
            "mode:");
  EXPECT_EQ(context_of(prompt), "Внимание: на эту цель уже есть локальные сессии: Тоже без\n");
}

TEST_F(PlanSessionTest, SessionTypeVariants) {
  // first is the exact first line of the prompt, and plan_mode says whether --permission-mode is
  // passed at all. has_context is false where that first line is the whole prompt.
  struct Case {
    const char* type;
    const char* key;
    std::string first;
    bool plan_mode;
    const char* status_word;
    const char* status_text;
    bool has_context;
  };
  // Types are matched with their case: "Hunt" is not "hunt" and falls back to the plan prompt.
  // "regular" is the odd one out, with no plan mode, no context and the status "executing" from
  // the start.
  const std::vector<Case> cases = {
      {"regular", "ABC-7",
       "Ты — свободная сессия kelm «Т». Без протокола: жди задач оператора и выполняй их. Первым "
       "сообщением коротко скажи, в какой папке работаешь и что видишь в ней (1-2 строки).",
       false, "executing", "свободная сессия", false},
      {"research", "ABC-8",
       "Ты — research-сессия kelm по теме ABC-8 «Т». Режим — только исследование:", true,
       "planning", "research · ресерч", true},
      {"research", "", "Ты — research-сессия kelm по теме Т. Режим — только исследование:", true,
       "planning", "research · ресерч", true},
      {"hunt", "ABC-9",
       "Ты — hunt-сессия kelm: найди корень бага ABC-9 «Т». Работай детективом, научным методом:",
       true, "planning", "hunt · поиск бага", true},
      {"Hunt", "ABC-10",
       "Ты — plan-сессия kelm по цели ABC-10 «Т». Работай как /linear:work в plan mode:", true,
       "planning", "plan · ресерч", true},
  };
  start();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " key=" + c.key);
    auto row = draft("Т", c.key, c.type, {"repo" + std::to_string(n)});
    project("repo" + std::to_string(n));
    // n goes up here, so from this line on the repository of the current case is n - 1.
    const auto args = start_and_record(row.id, "variant" + std::to_string(n++));
    const std::string prompt = prompt_of(args);
    EXPECT_EQ(first_line(prompt), c.first);
    EXPECT_EQ(has_arg(args, "--permission-mode"), c.plan_mode);
    if (c.has_context) {
      EXPECT_EQ(context_of(prompt), "(контекст Linear недоступен — отресерчь сам)\n");
    } else {
      EXPECT_EQ(prompt, c.first);
    }
    auto stored = registry_->get_session(row.id);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->status_word, c.status_word);
    EXPECT_EQ((*stored)->status_text, c.status_text);
    wait_state(row.id, LiveSessionState::kIdle);
    EXPECT_EQ(live(row.id)->repo, "repo" + std::to_string(n - 1));
  }
}

// The title is made of the prompt's own placeholders. A second pass over the filled-in text would
// put the context into the first line; here it appears once, at the end.
TEST_F(PlanSessionTest, PlaceholdersInTitleAreNotExpandedAgain) {
  start();
  auto row = draft("{context} {title}", "", "task");
  const std::string prompt = prompt_of(start_and_record(row.id, "braces"));
  EXPECT_EQ(first_line(prompt),
            "Ты — plan-сессия kelm по цели {context} {title} «{context} {title}». Работай как "
            "/linear:work в plan mode:");
  EXPECT_EQ(context_of(prompt), "(контекст Linear недоступен — отресерчь сам)\n");
}

TEST_F(PlanSessionTest, StartsNothingForLiveOrResumedSessions) {
  start();
  auto row = draft("Раз", "", "regular");
  start_and_record(row.id, "once");
  wait_state(row.id, LiveSessionState::kIdle);
  // The log is set up after the first agent has started, so a line in it can only come from an
  // agent started by the calls below.
  const auto log = dir_ / "second.stdin";
  env_.set("FAKE_CLAUDE_STDIN_LOG", log.string());
  EXPECT_TRUE(call_ok("start_plan_session", {{"id", row.id}}).is_null());

  auto resumed = draft("Было", "", "regular");
  // A draft with a stored agent session id counts as already begun. The call answers null like a
  // successful start, but no agent appears and the row keeps the status "draft".
  ASSERT_TRUE(registry_->set_claude_session_id(resumed.id, "uuid-1"));
  EXPECT_TRUE(call_ok("start_plan_session", {{"id", resumed.id}}).is_null());
  settle();
  EXPECT_FALSE(live(resumed.id).has_value());
  EXPECT_TRUE(kelm::testing::read_lines(log).empty());
  auto stored = registry_->get_session(resumed.id);
  EXPECT_EQ((*stored)->status_word, "draft");
}

TEST_F(PlanSessionTest, OverlappingCallsStartOneAgent) {
  auto slow = data_answer({{"issue", issue_node("ABC-5", "T", "Todo", "unstarted")}});
  // The delay keeps the first call waiting for its context long enough for the second call to
  // overlap it.
  slow.delay = std::chrono::milliseconds(400);
  linear_server_.enqueue(slow);
  start({.linear = true});
  auto row = draft("Двойной", "ABC-5", "task");
  const auto log = dir_ / "overlap.stdin";
  env_.set("FAKE_CLAUDE_STDIN_LOG", log.string());

  // Shared ownership keeps the promise alive for the callback even if a failed assertion leaves
  // the test before the answer arrives.
  auto answer = std::make_shared<std::promise<shell::CommandResult>>();
  auto first = answer->get_future();
  // Goes to the dispatcher directly so that the test can continue while the answer is still
  // pending.
  ASSERT_TRUE(dispatcher_->invoke_handler(
      "start_plan_session", {{"id", row.id}},
      [answer](shell::CommandResult result) { answer->set_value(std::move(result)); }));
  // Once the request has arrived, the first call is known to be in the middle of its work, and the
  // next call truly overlaps it.
  ASSERT_TRUE(linear_server_.wait_for_requests(1, kWait));
  // The first call is still waiting for Linear.
  EXPECT_TRUE(call_ok("start_plan_session", {{"id", row.id}}).is_null());
  ASSERT_EQ(first.wait_for(kWait), std::future_status::ready);
  EXPECT_TRUE(first.get());
  // Right after the first returned, before the engine may have published it.
  EXPECT_TRUE(call_ok("start_plan_session", {{"id", row.id}}).is_null());

  wait_state(row.id, LiveSessionState::kIdle);
  settle();
  // One request for three calls shows that the two later ones returned before asking Linear, not
  // just before starting an agent.
  EXPECT_EQ(linear_server_.request_count(), 1u);
  EXPECT_EQ(wait_lines(log, 1).size(), 1u);
}

// The loop is not running, so any order would fail. The unknown id still gets "not found", which
// shows that the row is looked up before anything is sent.
TEST_F(PlanSessionTest, Failures) {
  start({.run_loop = false});
  auto missing = call("start_plan_session", {{"id", "s-nope"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "session s-nope not found");

  auto row = draft("Закрыто", "", "task");
  auto closed = call("start_plan_session", {{"id", row.id}});
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message, "channel closed");
  auto stored = registry_->get_session(row.id);
  // The status changes only after a successful start; a refused one leaves the draft as it was.
  EXPECT_EQ((*stored)->status_word, "draft");
  // A failed start does not keep the draft from starting later.
  auto again = call("start_plan_session", {{"id", row.id}});
  // A draft still marked as starting would answer null here, as in the overlap test. Getting the
  // queue error again shows that the failed call gave up its claim.
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "channel closed");
}

}  // namespace
}  // namespace kelm::desktop::testing
