#pragma once
// How the fake agent's tools behave: which uses ask for permission, the
// texts of their results as the real agent words them, and the shell that
// model mode really runs Bash commands in.
#include <nlohmann/json.hpp>
#include <string>

namespace fake_claude {

// Read-only shell commands that the agent runs without asking.
bool read_only_command(const std::string& command);

// Whether a use of `name` with `input` asks the host for permission.
bool needs_permission(const std::string& name, const nlohmann::json& input);

// Plan mode refuses every use that would ask, except these two.
bool allowed_in_plan_mode(const std::string& name);

// The refusal of plan mode (the real agent's text against a stand-in model).
inline constexpr const char* kPlanModeRefusal =
    "Auto mode is unavailable: its safety check does not run for this session, so Bash was not "
    "run. Other actions that need the check will be denied too, and retrying won't help. Finish "
    "what you can without them, then tell the user what is blocked and that they can switch to "
    "another permission mode.";

inline constexpr const char* kExitPlanModeApproved =
    "User has approved exiting plan mode. You can now proceed.";

// "Your questions have been answered: ..." for an allowed AskUserQuestion
// whose input carries "answers".
std::string answered_questions_text(const nlohmann::json& input);

// Runs COMMAND with /bin/sh -c in the working folder; its output (standard
// output and error, without the last line break), or the real agent's text
// for a command that printed nothing.
std::string run_shell(const std::string& command);

}  // namespace fake_claude
