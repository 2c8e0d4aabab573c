#pragma once
// The texts the engine derives from a tool-permission request: the prompt the
// operator sees, the command line shown in the "gate" event, and the answers
// of an AskUserQuestion decision. Pure functions; any thread.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::gate {

// The "question" member of every element that has it as a JSON string, in order.
std::vector<std::string> collect_questions(const nlohmann::json& items);

// "<question>: <answer>; ..." over the members of value["answers"] in byte
// order of the questions; an answer that is not a string counts as empty.
// Empty when "answers" is missing or not an object.
std::string format_answers(const nlohmann::json& value);

// The operator's prompt for a request of `tool_name` with `input`.
std::string gate_prompt(std::string_view tool_name, const nlohmann::json& input);

// The input's "command" when it is a string, else the input as compact JSON.
std::string gate_command_text(const nlohmann::json& input);

}  // namespace kelm::gate
