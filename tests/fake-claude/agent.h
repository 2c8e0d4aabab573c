#pragma once
// The default behaviour of the fake agent, modelled on the real agent's
// stream-json conversation: silent until the first user message, one turn per
// user message (init, one assistant line per content block, result with
// usage), permission requests one at a time, exit when stdin closes while idle.
#include <string>
#include <vector>

namespace fake_claude {

struct AgentOptions {
  std::string session_id;
  std::string permission_mode = "default";
};

AgentOptions agent_options_from_args(const std::vector<std::string>& args);

// Runs turns until stdin closes; returns the exit code.
int run_agent(const AgentOptions& options);

}  // namespace fake_claude
