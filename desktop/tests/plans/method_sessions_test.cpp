/*
 * Checks how a method session gets its first message, its key and its agent. The prompt and key
 * tests call the functions directly, with a fixed target text or a hand-set clock. The
 * MethodSessionTest cases go through start_method_session and follow one launch from several
 * sides: the returned key, the arguments and folder the fake agent recorded, the live snapshot and
 * the stored events. Tests that read a recording set FAKE_CLAUDE_RECORD before the call, because
 * the call is what launches the agent.
 */
#include "plans/method_sessions.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

#include "plans/plan_prompts.h"
#include "plans_fixture.h"
#include "poll_until.h"

namespace kelm::desktop::testing {
namespace {

using kelm::testing::FakeClaudeScript;
using nlohmann::json;

// Gives the argument after the first occurrence of flag. The loop stops one short of the end, so a
// flag in last place counts as missing: {"-p", "hi"} gives "hi", while {"-p"} gives "<no -p>", a
// text that shows in a failed comparison.
std::string arg_after(const std::vector<std::string>& args, const std::string& flag) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == flag) return args[i + 1];
  }
  return "<no " + flag + ">";
}

// Keeps empty lines, and a trailing newline adds an empty last one: "a\n\n" gives "a", "", "".
// Even an empty text gives one line, so element 0 can be read without a check.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    const size_t end = text.find('\n', at);
    // On the last line end is npos, and npos - at still exceeds what is left, so substr takes the
    // rest of the text.
    out.push_back(text.substr(at, end - at));
    if (end == std::string::npos) return out;
    at = end + 1;
  }
}

TEST(MethodPrompts, CommandLineHeadsTheSharedProtocol) {
  struct Case {
    const char* method;
    const char* first_line;
    size_t lines;
    const char* last_line;
  };
  // Every case is run with the target ABC-1, but the triage line is expected without it: that
  // method leaves its target out of the command.
  const Case cases[] = {
      {"plan", "/linear:plan ABC-1", 15,
       "Если часть операций упала — статус failed с error, остальные не откатывай: оператор "
       "перепошлёт Apply только недосозданного."},
      {"triage", "/linear:triage", 14, "```"},
      {"hunt", "/hunt ABC-1", 9,
       "3. После блока — остановись и жди (оператор может задать вопросы обычным текстом; отвечай "
       "и при необходимости перевыкатывай обновлённый блок)."},
      {"schedule", "/linear:schedule ABC-1", 14, "```"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    const MethodSpec* method = find_method(c.method);
    ASSERT_NE(method, nullptr);
    const auto lines = lines_of(method_first_message(*method, "ABC-1"));
    // Fatal on purpose of the lines below: they index elements 1 and 2, which a shorter text would
    // not have.
    ASSERT_EQ(lines.size(), c.lines);
    EXPECT_EQ(lines[0], c.first_line);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2],
              "ВАЖНО — ты работаешь внутри модалки kelm (headless, без TTY, оператор видит только "
              "структурированные блоки). Протокол:");
    EXPECT_EQ(lines.back(), c.last_line);
  }
  // The lookup itself is case-sensitive. Names such as "Triage" work in start_method_session
  // further down because the command lowers them.
  EXPECT_EQ(find_method("Plan"), nullptr);
  EXPECT_EQ(find_method("review"), nullptr);
}

// The target here looks like two placeholders. If the filled-in text were scanned again,
// "{method}" would turn into "plan"; the target has to come through unchanged.
TEST(MethodPrompts, DraftCarriesTheMethodAndNeverExpandsTheTarget) {
  const auto lines = lines_of(method_first_message(*find_method("plan"), "{method} {first_line}"));
  EXPECT_EQ(lines[0], "/linear:plan {method} {first_line}");
  EXPECT_EQ(
      lines[6],
      R"({"method":"plan","title":"<цель>","initiative":{"key":"...","name":"...","isNew":false},)"
      R"("projects":[{"key":"P1|DRAVO-NN","name":"...","isNew":true,"start":"YYYY-MM-DD",)"
      R"("target":"YYYY-MM-DD","issues":[{"key":"I1|DRAVO-NN","title":"...",)"
      R"("kind":"feature|bug|chore|docs","ac":["..."],"blockedBy":["I0"],"due":"YYYY-MM-DD",)"
      R"("isNew":true}]}]})");
}

// The table test above looks at the first three lines, the last line and the count. Comparing the
// whole text also pins the numbered steps, the fence and the missing newline at the end.
TEST(MethodPrompts, WholeHuntProtocol) {
  EXPECT_EQ(
      method_first_message(*find_method("hunt"), "DRAVO-7"),
      "/hunt DRAVO-7\n"
      "\n"
      "ВАЖНО — ты работаешь внутри модалки kelm (headless, без TTY, оператор видит только "
      "структурированные блоки). Протокол:\n"
      "1. Проведи охоту по канону команды: root cause + находки с доказательствами. НИЧЕГО не пиши "
      "в Linear и не правь код.\n"
      "2. Когда отчёт готов, выведи его ПОСЛЕДНИМ в сообщении fenced-блоком с языком "
      "kelm-hunt-report (строго валидный JSON):\n"
      "```kelm-hunt-report\n"
      R"({"target":"<цель>","rootCause":"<суть корневой причины>","summary":"<1-3 строки>",)"
      R"("findings":[{"key":"F1","title":"...","desc":"что не так","repro":"как воспроизвести",)"
      R"("recommendation":"как чинить","severity":"high|med|low","children":[{...под-находки той )"
      R"(же формы...}]}]})"
      "\n```\n"
      "3. После блока — остановись и жди (оператор может задать вопросы обычным текстом; отвечай и "
      "при необходимости перевыкатывай обновлённый блок).");
}

// The context is appended as it is: the newline that ends the prompt comes from "ctx\n" and no
// other is added after it.
TEST(SessionPrompts, WholeResearchPromptWithKey) {
  registry::SessionRecord record;
  record.title = "Кэш";
  record.key = "ABC-7";
  record.session_type = "research";
  EXPECT_EQ(
      plan_session_prompt(record, "ctx\n"),
      "Ты — research-сессия kelm по теме ABC-7 «Кэш». Режим — только исследование:\n"
      "1. Разберись в вопросе: репо, код, доки, Linear (если контекст есть ниже).\n"
      "2. Выводы выкатывай обычными сообщениями прямо в чат (markdown), по ходу — не копи всё "
      "до конца.\n"
      "3. Финалом дай сжатую сводку: что выяснено, варианты/рекомендация, открытые вопросы.\n"
      "4. Если из ресерча родилась конкретная работа — предложи оператору оформить её в Linear "
      "(issue ещё не существует — это нормально для ресерча).\n"
      "Никаких мутаций: не редактируй файлы, не пиши в Linear, не запускай команды с "
      "побочками.\n"
      "\n"
      "Контекст Linear:\n"
      "ctx\n");
}

// A key's number is the clock's milliseconds, or the last number plus one if the clock has not
// passed it. The last number is shared by all methods: hunt gets ...002 after two plan keys,
// although its own name was not used before.
TEST(MethodKeysTest, SameMillisecondTakesTheNextOne) {
  util::ManualClock clock(1'700'000'000'000);
  MethodKeys keys;
  EXPECT_EQ(*keys.next("plan", clock), "lm-plan-1700000000000");
  EXPECT_EQ(*keys.next("plan", clock), "lm-plan-1700000000001");
  EXPECT_EQ(*keys.next("hunt", clock), "lm-hunt-1700000000002");
  // The clock is now at ...010, beyond the last number ...002, so the key takes the time itself
  // again.
  clock.advance(std::chrono::milliseconds(10));
  EXPECT_EQ(*keys.next("plan", clock), "lm-plan-1700000000010");
  clock.set_wall_ms(1'600'000'000'000);  // the system time jumped back
  EXPECT_EQ(*keys.next("plan", clock), "lm-plan-1700000000011");
  // Adding one to the last number would still be possible here, yet a time before the epoch is
  // reported as an error and gives no key.
  clock.set_wall_ms(-1);
  auto before_epoch = keys.next("plan", clock);
  ASSERT_FALSE(before_epoch);
  EXPECT_EQ(before_epoch.error().message, "second time provided was later than self");
}

class MethodSessionTest : public PlanAppTest {};

// Without a repository the agent runs in the projects folder itself. The target does not reach the
// triage prompt but is still kept as the live session's issue.
TEST_F(MethodSessionTest, KeyFolderAndFirstMessage) {
  start();
  const auto prefix = dir_ / "rec-triage";
  env_.set("FAKE_CLAUDE_RECORD", prefix.string());
  auto key = call_ok("start_method_session", {{"method", "Triage"}, {"target", "ignored"}});
  ASSERT_TRUE(key.is_string());
  EXPECT_TRUE(RE2::FullMatch(key.get<std::string>(), R"(lm-triage-\d{13})")) << key;
  auto record = wait_record(prefix);
  ASSERT_TRUE(record);
  // The expected path has its symbolic links resolved, so the comparison relies on the agent
  // recording a resolved path as well.
  EXPECT_EQ(std::filesystem::path(record->cwd), std::filesystem::canonical(projects_));
  const std::string prompt = arg_after(record->args, "-p");
  EXPECT_EQ(prompt.rfind("/linear:triage\n\nВАЖНО", 0), 0u) << prompt;
  // No permission mode is passed, unlike for plan sessions, while permission questions still go
  // over stdio.
  EXPECT_EQ(std::count(record->args.begin(), record->args.end(), "--permission-mode"), 0);
  EXPECT_EQ(arg_after(record->args, "--permission-prompt-tool"), "stdio");
  // A method session gets no registry row; it is found through the live snapshot and its stored
  // events.
  auto listed = registry_->list_sessions();
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  // live() is dereferenced below without a check, so the session must be in the snapshot first.
  auto session = wait_for([&](const orchestrator::Snapshot& s) {
    for (const auto& l : s.sessions) {
      if (l.key == key.get<std::string>()) return true;
    }
    return false;
  });
  (void)session;
  EXPECT_EQ(live(key.get<std::string>())->issue, "ignored");
  EXPECT_EQ(live(key.get<std::string>())->repo, "");
}

TEST_F(MethodSessionTest, RepoFolderAndUnknownMethod) {
  start();
  project("tovik");
  const auto prefix = dir_ / "rec-hunt";
  env_.set("FAKE_CLAUDE_RECORD", prefix.string());
  auto key =
      call_ok("start_method_session", {{"method", "HUNT"}, {"target", "ABC-3"}, {"repo", "tovik"}});
  EXPECT_EQ(key.get<std::string>().rfind("lm-hunt-", 0), 0u);
  auto record = wait_record(prefix);
  ASSERT_TRUE(record);
  EXPECT_EQ(std::filesystem::path(record->cwd), std::filesystem::canonical(projects_ / "tovik"));
  EXPECT_EQ(lines_of(arg_after(record->args, "-p"))[0], "/hunt ABC-3");

  // The message quotes the lowered name, not the one that was sent. The Cyrillic case below shows
  // that lowering is not limited to ASCII: "ПЛАН" comes back as "план".
  auto unknown = call("start_method_session", {{"method", "Review"}, {"target", "x"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "неизвестный метод: review");
  auto cyrillic = call("start_method_session", {{"method", "ПЛАН"}, {"target", "x"}});
  ASSERT_FALSE(cyrillic);
  EXPECT_EQ(cyrillic.error().message, "неизвестный метод: план");
}

// The clock stands still, so both calls see the same millisecond. The counter has to survive from
// one call to the next, and two keys must give two sessions side by side.
TEST_F(MethodSessionTest, KeysOfOneMillisecondDiffer) {
  auto clock = std::make_shared<util::ManualClock>(1'700'000'000'000);
  start({.clock = clock});
  auto first = call_ok("start_method_session", {{"method", "plan"}, {"target", "a"}});
  auto second = call_ok("start_method_session", {{"method", "plan"}, {"target", "b"}});
  EXPECT_EQ(first, "lm-plan-1700000000000");
  EXPECT_EQ(second, "lm-plan-1700000000001");
  auto both = wait_for([](const orchestrator::Snapshot& s) { return s.sessions.size() == 2; });
  EXPECT_EQ(both.sessions.size(), 2u);
}

// With the loop not running both errors are possible. The clock error comes first, so the key is
// made before anything is sent; once the time is valid, the same call gets as far as the closed
// queue.
TEST_F(MethodSessionTest, ClosedQueueAndEarlyClock) {
  auto clock = std::make_shared<util::ManualClock>(-5);
  start({.run_loop = false, .clock = clock});
  auto early = call("start_method_session", {{"method", "plan"}, {"target", "a"}});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message, "second time provided was later than self");
  clock->set_wall_ms(1'700'000'000'000);
  auto closed = call("start_method_session", {{"method", "plan"}, {"target", "a"}});
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message, "channel closed");
}

TEST_F(MethodSessionTest, DraftBlockBecomesStoredLinearDraftEvent) {
  start();
  // json::array() is spelled out because empty braces would give null instead of an empty list.
  const json draft = {{"method", "plan"}, {"title", "X"}, {"projects", json::array()}};
  // The outermost braces after "content" make it an array holding one text block. The draft sits
  // in a fence inside that text, after ordinary words.
  const json assistant = {
      {"type", "assistant"},
      {"session_id", "sess-m"},
      {"message",
       {{"role", "assistant"},
        {"content",
         {{{"type", "text"}, {"text", "Готово.\n```kelm-draft\n" + draft.dump() + "\n```"}}}}}}};
  FakeClaudeScript script;
  script.read()
      .out(R"({"type":"system","subtype":"init","session_id":"sess-m"})")
      .out(assistant.dump())
      .out(R"({"type":"result","subtype":"success","is_error":false,"session_id":"sess-m"})")
      .exit(0);
  // The script belongs to this repository's folder, so the call below has to name "drafts" to get
  // this agent.
  project("drafts", script.text());
  auto key =
      call_ok("start_method_session", {{"method", "plan"}, {"target", "X"}, {"repo", "drafts"}})
          .get<std::string>();
  auto drafts = wait_events(key, 1, [](const json& e) { return e["kind"] == "linear-draft"; });
  ASSERT_EQ(drafts.size(), 1u);
  EXPECT_EQ(drafts[0], (json{{"kind", "linear-draft"}, {"draft", draft}}));

  // -1 stands for "not stored". The assertion after the loop stops on it, since otherwise any
  // draft number would pass as the later one.
  std::int64_t assistant_seq = -1;
  std::int64_t draft_seq = -1;
  for (const auto& [seq, text] : stored_with_seq(key)) {
    const json event = json::parse(text);
    if (event["kind"] == "assistant") assistant_seq = seq;
    if (event["kind"] == "linear-draft") draft_seq = seq;
  }
  ASSERT_GT(assistant_seq, 0);
  EXPECT_GT(draft_seq, assistant_seq);
  // The page got it too, under the method key (the pump emits it just after
  // storing it).
  const bool sent = kelm::testing::poll_until(
      [&] {
        for (const auto& payload : shell_->events.payloads("kelm://stream-event")) {
          if (payload["session_key"] == key && payload["event"]["kind"] == "linear-draft") {
            return true;
          }
        }
        return false;
      },
      kWait);
  EXPECT_TRUE(sent);
}

}  // namespace
}  // namespace kelm::desktop::testing
