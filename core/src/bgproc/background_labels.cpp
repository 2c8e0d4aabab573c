/*
 * Finds the shell commands an agent started in the background and uses them to name processes. The
 * first step walks stored event texts and collects commands; the second tests them against one
 * process's argument list. Nothing is kept between calls, and input of another shape is skipped
 * without an error.
 */
#include "bgproc/background_labels.h"

#include <nlohmann/json.hpp>

#include "util/text.h"

namespace kelm::bgproc {

std::vector<std::string> background_commands(const std::vector<std::string>& stored_events) {
  std::vector<std::string> commands;
  for (const auto& text : stored_events) {
    // With exceptions turned off, malformed text yields a discarded value, so one bad row cannot
    // end the scan.
    const auto event = nlohmann::json::parse(text, nullptr, false);
    if (event.is_discarded() || !event.is_object()) continue;
    auto kind = event.find("kind");
    if (kind == event.end() || *kind != "assistant") continue;
    auto message = event.find("message");
    if (message == event.end() || !message->is_object()) continue;
    auto content = message->find("content");
    if (content == message->end() || !content->is_array()) continue;
    for (const auto& block : *content) {
      if (!block.is_object()) continue;
      if (block.value("type", nlohmann::json()) != "tool_use") continue;
      if (block.value("name", nlohmann::json()) != "Bash") continue;
      auto input = block.find("input");
      if (input == block.end() || !input->is_object()) continue;
      auto background = input->find("run_in_background");
      if (background == input->end() || *background != true) continue;
      auto command = input->find("command");
      if (command == input->end() || !command->is_string()) continue;
      commands.push_back(command->get<std::string>());
    }
  }
  return commands;
}

std::optional<std::string> background_label(const std::vector<std::string>& cmd,
                                            const std::vector<std::string>& candidates) {
  const std::string joined = util::join(cmd, " ");
  for (const auto& candidate : candidates) {
    // An empty string occurs in every text, so without the first test it would label every
    // process. For example, "npm run dev" matches the arguments "bash", "-c", "npm run dev".
    if (!candidate.empty() && joined.find(candidate) != std::string::npos) return candidate;
  }
  return std::nullopt;
}

}  // namespace kelm::bgproc
