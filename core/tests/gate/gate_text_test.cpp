/*
 * Pins the texts made from a tool's name and JSON input: the gate prompt, the joined answers and
 * the command text. The functions are called directly, also with null, missing and wrongly typed
 * values, which must give a fallback text and not a failure. Whole strings are compared, so a
 * change of wording, separator, key order or cut position shows up here.
 */
#include "gate/gate_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kelm::gate {
namespace {

using nlohmann::json;

struct PromptCase {
  const char* name;
  const char* tool;
  json input;
  std::string prompt;
};

// Repeats whole strings, so a letter of several UTF-8 bytes stays intact.
std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(GatePrompt, FollowsTheToolAndItsInput) {
  // 130 Cyrillic letters in "x": the JSON text is {"x":"жжж..."}.
  const std::string cyrillic = repeat("ж", 130);
  // The opening {"x":" takes 6 of the 120 code points, which leaves 114 letters; the closing quote
  // and brace are cut off. Counting bytes would cut much earlier, as each letter takes two.
  const std::string cut = std::string("{\"x\":\"") + repeat("ж", 120 - 6);
  // Only questions with string text count: 7 and "B?" give "B?" without a suffix, while three
  // strings show the first and (+2). A string command wins over file_path, but a command of
  // another type turns the whole input into JSON even when file_path is present.
  const PromptCase cases[] = {
      {"no questions", "AskUserQuestion", json{{"questions", json::array()}}, "Вопрос оператору"},
      {"questions missing", "AskUserQuestion", json::object(), "Вопрос оператору"},
      {"questions not a list", "AskUserQuestion", json{{"questions", "Q"}}, "Вопрос оператору"},
      {"input null", "AskUserQuestion", nullptr, "Вопрос оператору"},
      {"one question", "AskUserQuestion", json{{"questions", {{{"question", "Какой цвет?"}}}}},
       "Вопрос: Какой цвет?"},
      {"three questions", "AskUserQuestion",
       json{{"questions", {{{"question", "A?"}}, {{"question", "B?"}}, {{"question", "C?"}}}}},
       "Вопрос: A? (+2 ещё)"},
      {"non-string question skipped", "AskUserQuestion",
       json{{"questions", {{{"question", 7}}, {{"question", "B?"}}}}}, "Вопрос: B?"},
      {"plan approval", "ExitPlanMode", json::object(),
       "Агент готов к исполнению — план ждёт «Погнали»"},
      {"command", "Bash", json{{"command", "touch x"}, {"file_path", "/y"}}, "Bash: touch x"},
      {"write with file_path", "Write", json{{"file_path", "/tmp/a.txt"}, {"content", "hi"}},
       "Write: /tmp/a.txt"},
      {"non-string command falls back to JSON", "Bash", json{{"command", 5}, {"file_path", "/y"}},
       "Bash: {\"command\":5,\"file_path\":\"/y\"}"},
      {"cyrillic cut at 120 code points", "Edit", json{{"x", cyrillic}}, "Edit: " + cut},
      {"input null", "Bash", nullptr, "Bash: null"},
      {"tool name missing reads as unknown", "unknown", json{{"a", 1}}, "unknown: {\"a\":1}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gate_prompt(c.tool, c.input), c.prompt) << c.name;
  }
}

TEST(GatePrompt, ShortJsonIsNotCut) {
  // 6 + 100 + 2 = 108 code points, under the limit of 120, so the closing quote and brace stay.
  const json input{{"x", repeat("ж", 100)}};
  EXPECT_EQ(gate_prompt("Edit", input), "Edit: {\"x\":\"" + repeat("ж", 100) + "\"}");
}

TEST(FormatAnswers, JoinsAnswersInQuestionOrder) {
  // Q2 is written first but comes out second, because the JSON object sorts its keys. A non-string
  // answer keeps its question with nothing after it, whereas missing or malformed answers give an
  // empty text.
  struct Case {
    const char* name;
    json value;
    std::string text;
  } cases[] = {
      {"two answers sorted by question", json{{"answers", {{"Q2", "b"}, {"Q1", "a"}}}},
       "Q1: a; Q2: b"},
      {"non-string answer is empty", json{{"answers", {{"Q", 3}}}}, "Q: "},
      {"answers missing", json{{"questions", json::array()}}, ""},
      {"answers not an object", json{{"answers", "x"}}, ""},
      {"not an object", json::array(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(format_answers(c.value), c.text) << c.name;
}

TEST(GateCommandText, CommandOrWholeInput) {
  EXPECT_EQ(gate_command_text(json{{"command", "ls -la"}}), "ls -la");
  // Without a command, even file_path gets no special treatment, unlike in the prompt: the whole
  // input is written out with sorted keys.
  EXPECT_EQ(gate_command_text(json{{"file_path", "/a"}, {"b", true}}),
            "{\"b\":true,\"file_path\":\"/a\"}");
  EXPECT_EQ(gate_command_text(nullptr), "null");
}

}  // namespace
}  // namespace kelm::gate
