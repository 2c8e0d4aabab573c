/*
 * Derives short texts from the JSON input of a tool request and from an operator's answers. Every
 * lookup by name goes through member, which turns a wrong shape into a null pointer, so each
 * function can fall back to other text or an empty result.
 */
#include "gate/gate_text.h"

#include <fmt/format.h>

#include "util/json.h"
#include "util/utf8.h"

namespace kelm::gate {

namespace {

// Longest prompt detail taken from a tool input's JSON text, in code points.
constexpr std::size_t kPromptDetailChars = 120;

// The pointer refers into value and is good only while value lives unchanged.
const nlohmann::json* member(const nlohmann::json& value, const char* name) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

}  // namespace

std::vector<std::string> collect_questions(const nlohmann::json& items) {
  std::vector<std::string> out;
  if (!items.is_array()) return out;
  for (const auto& item : items) {
    const auto* question = member(item, "question");
    if (question != nullptr && question->is_string()) out.push_back(question->get<std::string>());
  }
  return out;
}

std::string format_answers(const nlohmann::json& value) {
  const auto* answers = member(value, "answers");
  if (answers == nullptr || !answers->is_object()) return {};
  std::string out;
  for (auto it = answers->begin(); it != answers->end(); ++it) {
    // A pair always adds at least ": ", so a non-empty out means one came before. Answers {"A":
    // "yes", "B": 3} give "A: yes; B: ".
    if (!out.empty()) out += "; ";
    std::string answer = it.value().is_string() ? it.value().get<std::string>() : std::string();
    out += fmt::format("{}: {}", it.key(), answer);
  }
  return out;
}

std::string gate_prompt(std::string_view tool_name, const nlohmann::json& input) {
  if (tool_name == "AskUserQuestion") {
    const auto* list = member(input, "questions");
    std::vector<std::string> questions =
        list != nullptr ? collect_questions(*list) : std::vector<std::string>{};
    if (questions.empty()) return "Вопрос оператору";
    if (questions.size() == 1) return fmt::format("Вопрос: {}", questions.front());
    // The number counts only questions that have text: of three entries with one lacking it, the
    // first is shown with +1.
    return fmt::format("Вопрос: {} (+{} ещё)", questions.front(), questions.size() - 1);
  }
  if (tool_name == "ExitPlanMode") return "Агент готов к исполнению — план ждёт «Погнали»";
  const nlohmann::json* detail = member(input, "command");
  // The path is tried only when there is no command member at all; a command that is not a string
  // leads to the JSON text below.
  if (detail == nullptr) detail = member(input, "file_path");
  if (detail != nullptr && detail->is_string()) {
    return fmt::format("{}: {}", tool_name, detail->get<std::string>());
  }
  // Only this fallback is shortened; a command or path is shown whole.
  return fmt::format("{}: {}", tool_name,
                     util::first_code_points(util::json_dump(input), kPromptDetailChars));
}

std::string gate_command_text(const nlohmann::json& input) {
  const auto* command = member(input, "command");
  if (command != nullptr && command->is_string()) return command->get<std::string>();
  return util::json_dump(input);
}

}  // namespace kelm::gate
