/*
 * Decides which tool uses ask for permission, words the results of answered questions, and runs
 * shell commands. The permission functions depend only on their arguments, whereas run_shell
 * starts a real process and blocks until its output ends and it exits.
 */
#include "tools.h"

#include <stdio.h>

#include <array>

namespace fake_claude {

using nlohmann::json;

bool read_only_command(const std::string& command) {
  return command == "ls" || command.rfind("ls ", 0) == 0 || command.rfind("echo ", 0) == 0;
}

bool needs_permission(const std::string& name, const json& input) {
  if (name != "Bash") return true;
  // Input that is not an object counts as an empty command, which is not on the read-only list and
  // therefore asks.
  const std::string command = input.is_object() ? input.value("command", "") : "";
  // A redirection writes, whatever the command.
  return !read_only_command(command) || command.find('>') != std::string::npos;
}

bool allowed_in_plan_mode(const std::string& name) {
  return name == "ExitPlanMode" || name == "AskUserQuestion";
}

std::string answered_questions_text(const json& input) {
  std::string pairs;
  // Without answers this is a null value, and the sentence below is built with no pairs.
  const json& answers = input.is_object() && input.contains("answers") ? input["answers"] : json();
  if (answers.is_object()) {
    for (const auto& [question, answer] : answers.items()) {
      if (!pairs.empty()) pairs += ", ";
      pairs +=
          "\"" + question + "\"=\"" + (answer.is_string() ? answer.get<std::string>() : "") + "\"";
    }
  }
  return "Your questions have been answered: " + pairs +
         ". You can now continue with these answers in mind.";
}

std::string run_shell(const std::string& command) {
  const std::string line = "/bin/sh -c '" + [&] {
    std::string quoted;
    // A single quote cannot appear inside single quotes, so it closes them, adds an escaped quote
    // and reopens: it's becomes 'it'\''s'.
    for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted;
  }() + "' 2>&1";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return "Error: the shell did not start";
  std::string output;
  std::array<char, 4096> chunk{};
  size_t n;
  while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), n);
  const int status = ::pclose(pipe);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  // pclose returns a wait status with the exit code in the high byte: exit 2 arrives as 512, and
  // 512 >> 8 is 2. A failing command that printed something returns just its output.
  if (status != 0 && output.empty()) return "Error: Exit code " + std::to_string(status >> 8);
  return output.empty() ? "(Bash completed with no output)" : output;
}

}  // namespace fake_claude
