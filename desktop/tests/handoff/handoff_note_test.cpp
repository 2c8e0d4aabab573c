// The texts of a handoff note and its comment, built from events alone.
#include "handoff/handoff_note.h"

#include <gtest/gtest.h>

namespace kelm::desktop {
namespace {

using nlohmann::json;

// Wraps content blocks the way an agent message arrives in the stream: the kind marks the speaker
// and the blocks sit under message.content.
json assistant(json content) {
  return json{{"kind", "assistant"}, {"session_id", "x"}, {"message", {{"content", content}}}};
}
json text_block(const std::string& text) { return json{{"type", "text"}, {"text", text}}; }
json todo_write(json todos) {
  return json{{"type", "tool_use"}, {"name", "TodoWrite"}, {"input", {{"todos", todos}}}};
}
// A null argument leaves the member out, so a test can tell a missing member from one of the wrong
// type.
json todo(json status, json content) {
  json item = json::object();
  if (!status.is_null()) item["status"] = status;
  if (!content.is_null()) item["content"] = content;
  return item;
}

TEST(HandoffPlanLines, MarksFollowTheExactStatusWord) {
  struct Row {
    json status;
    const char* line;
  };
  // Only the exact words "completed" and "in_progress" have a mark of their own. Other spelling, a
  // missing status or a number all fall back to the open box.
  const Row rows[] = {
      {"completed", "- [x] t"}, {"in_progress", "- [>] t"}, {"pending", "- [ ] t"},
      {"Completed", "- [ ] t"}, {json(), "- [ ] t"},        {json(3), "- [ ] t"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.status.dump());
    auto lines =
        handoff_plan_lines({assistant(json::array({todo_write({todo(row.status, "t")})}))});
    EXPECT_EQ(lines, std::vector<std::string>{row.line});
  }
  // A damaged item still gives a line, so the number of lines matches the number of items. Missing
  // content, the number 5 as content and a bare 7 as the item all leave the text empty.
  auto no_content = handoff_plan_lines(
      {assistant(json::array({todo_write({todo("completed", json()), todo("x", 5), json(7)})}))});
  EXPECT_EQ(no_content, (std::vector<std::string>{"- [x] ", "- [ ] ", "- [ ] "}));
}

TEST(HandoffPlanLines, TheLastTodoWriteCallWinsEvenWhenEmpty) {
  const json first = assistant(json::array({todo_write({todo("completed", "one")})}));
  // Two calls in one message: the later block wins, so the plan is "b" alone and the two lists are
  // not merged.
  const json two_in_one = assistant(json::array(
      {todo_write({todo("pending", "a")}), text_block("t"), todo_write({todo("pending", "b")})}));
  // An empty list is a valid last plan and clears the earlier one.
  const json emptied = assistant(json::array({todo_write(json::array())}));
  const json not_a_list = assistant(json::array({todo_write("nope")}));
  // The call sits in a user event, and only assistant events are searched for a plan.
  const json user =
      json{{"kind", "user"},
           {"message", {{"content", json::array({todo_write({todo("pending", "u")})})}}}};

  EXPECT_EQ(handoff_plan_lines({}), std::vector<std::string>{});
  EXPECT_EQ(handoff_plan_lines({first, two_in_one}), std::vector<std::string>{"- [ ] b"});
  EXPECT_EQ(handoff_plan_lines({first, emptied}), std::vector<std::string>{});
  EXPECT_EQ(handoff_plan_lines({first, not_a_list, user}), std::vector<std::string>{"- [x] one"});
}

TEST(HandoffContextTail, CutsToTheLastCharactersOfTheLatestAgentText) {
  const std::string a1500(1500, 'a');
  // Exactly 1500 characters fit uncut. One more drops the leading "b" and puts an ellipsis in
  // front, which is not counted in the limit.
  EXPECT_EQ(handoff_context_tail({assistant(json::array({text_block(a1500)}))}, 1500), a1500);
  EXPECT_EQ(handoff_context_tail({assistant(json::array({text_block("b" + a1500)}))}, 1500),
            "…" + a1500);

  std::string cyrillic;
  // 401 two-byte letters with a limit of 400 lose one character. That is why the expected tail
  // starts at byte 2; cutting by bytes could split a letter.
  for (int i = 0; i < 401; ++i) cyrillic += "ж";
  const std::string tail =
      handoff_context_tail({assistant(json::array({text_block(cyrillic)}))}, 400);
  EXPECT_EQ(tail, "…" + cyrillic.substr(2));

  // Text blocks of one message are joined with a line break. The later events hold no agent text,
  // so they do not replace it, and the tail is "раньше\nпотом".
  const json older = assistant(json::array({text_block("раньше"), text_block("потом")}));
  const json tools_only = assistant(json::array({todo_write(json::array())}));
  const json result = json{{"kind", "result"}, {"raw", {{"result", "x"}}}};
  EXPECT_EQ(handoff_context_tail({older, tools_only, result}, 1500), "раньше\nпотом");
  EXPECT_EQ(handoff_context_tail({tools_only}, 1500), "");
}

// Fills the record by hand, without a registry, with the fields the texts print. It has two repos
// so that the tests can show that only the first is named.
registry::SessionRecord fixture_record(const std::string& key) {
  registry::SessionRecord record;
  record.id = "s-1";
  record.key = key;
  record.title = "Чинить вход";
  record.status_word = "executing";
  record.phase = "exec";
  record.repos = {"api", "web"};
  return record;
}

// The plan lines go in unchanged, and the tail keeps its own line breaks. Both the title and the
// resume command use the key.
TEST(HandoffNoteText, HasHeaderPlanTailAndHowToContinue) {
  const std::vector<std::string> plan = {"- [x] a", "- [>] b", "- [ ] c"};
  EXPECT_EQ(handoff_note_text(fixture_record("ABC-7"), plan, "готово\nпочти"),
            "# Handoff ABC-7\n"
            "\n"
            "- сессия: Чинить вход\n"
            "- статус: executing · фаза exec\n"
            "- репо: api\n"
            "- источник: kelm (авто-сохранение при выходе из сессии)\n"
            "\n"
            "## План (последний TodoWrite)\n"
            "- [x] a\n"
            "- [>] b\n"
            "- [ ] c\n"
            "\n"
            "## Хвост контекста (последний текст агента)\n"
            "\n"
            "готово\n"
            "почти\n"
            "\n"
            "## Как продолжить\n"
            "\n"
            "`/linear:resume ABC-7` — файл подберётся автоматически; финальным коммитом — `git rm` "
            "этого файла.\n");
}

// An empty plan or tail drops its whole section, heading included. The repository line stays, with
// nothing after the colon, and a missing key changes both the title and the resume command.
TEST(HandoffNoteText, WithoutKeyPlanTailOrRepoLeavesThosePiecesOut) {
  auto record = fixture_record("");
  record.repos.clear();
  EXPECT_EQ(
      handoff_note_text(record, {}, ""),
      "# Handoff (без issue)\n"
      "\n"
      "- сессия: Чинить вход\n"
      "- статус: executing · фаза exec\n"
      "- репо: \n"
      "- источник: kelm (авто-сохранение при выходе из сессии)\n"
      "\n"
      "## Как продолжить\n"
      "\n"
      "`/linear:resume <issue>` — файл подберётся автоматически; финальным коммитом — `git rm` "
      "этого файла.\n");
}

// Only lines marked [x] count as done, so the item in progress leaves the count at 1 of 3. The
// artifact path is built from the key and is relative to the first repository.
TEST(HandoffCommentText, CountsDonePlanLinesAndEndsWithTheTail) {
  EXPECT_EQ(
      handoff_comment_text(fixture_record("ABC-7"), {"- [x] a", "- [>] b", "- [ ] c"}, "хвост"),
      "🤝 **Handoff (kelm)**\n"
      "\n"
      "- сессия: Чинить вход\n"
      "- статус: executing · фаза exec · план 1/3\n"
      "- артефакт: `.handoff/ABC-7.md` в `api`\n"
      "- продолжить: `/linear:resume ABC-7`\n"
      "\n"
      "хвост");
  // Without a plan the count reads 0/0 instead of disappearing. An empty tail leaves the text
  // ending with the blank line that would have come before it.
  EXPECT_EQ(handoff_comment_text(fixture_record("ABC-7"), {}, ""),
            "🤝 **Handoff (kelm)**\n"
            "\n"
            "- сессия: Чинить вход\n"
            "- статус: executing · фаза exec · план 0/0\n"
            "- артефакт: `.handoff/ABC-7.md` в `api`\n"
            "- продолжить: `/linear:resume ABC-7`\n"
            "\n");
}

}  // namespace
}  // namespace kelm::desktop
