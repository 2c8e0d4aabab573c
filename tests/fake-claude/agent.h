#pragma once
// The default behaviour of the fake agent, modelled on the real agent's
// stream-json conversation: silent until the first user message, one turn per
// user message (init, one assistant line per content block, result with
// usage), permission requests one at a time, exit when stdin closes while idle.
//
// A turn's content comes from the directives in the user's text, or, in model
// mode (FAKE_CLAUDE_MODEL_API=1 with ANTHROPIC_BASE_URL), from the model API
// at that address, as the real agent's does. Either way the conversation's
// permission mode is kept under $HOME (session_store.h) and restored by
// --resume unless --permission-mode names one.
#include <string>
#include <vector>

namespace fake_claude {

struct AgentOptions {
  std::string session_id;
  std::string permission_mode = "default";
  bool mode_given = false;  // --permission-mode was on the command line
  bool resumed = false;     // --resume
  std::string model_url;    // model mode when not empty
  // FAKE_CLAUDE_UNIQUE_TOOL_IDS=1: scripted tool use ids carry the process id,
  // so no two agents of a run share one, as with the real agent.
  bool unique_tool_ids = false;
};

AgentOptions agent_options_from_args(const std::vector<std::string>& args);

// Runs turns until stdin closes; returns the exit code.
int run_agent(const AgentOptions& options);

}  // namespace fake_claude
