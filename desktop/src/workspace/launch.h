#pragma once
// The one place that turns "start an agent for this session" into the
// engine's Start order. Every command that starts an agent (resume, handoff
// resume, plan and method sessions, plan approval, waves) fills a LaunchSpec
// and calls send_start, so the agent's argument list is built the same way
// everywhere: "--resume <id>", then "--permission-mode <mode>", then
// "--allowedTools <names joined with ','>", the permission-prompt tool
// "stdio" and no MCP configuration.
//
// Plain functions; any thread. build_launch_request reads the environment
// and the work folder's .mcp.json afresh at each call (through
// plan_allowed_tools).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "orchestrator/messages.h"
#include "util/env.h"
#include "util/result.h"

namespace kelm::desktop {

struct AppState;

struct LaunchSpec {
  std::string key;                               // the session key of the new live entry
  std::filesystem::path workdir;                 // working folder of the agent
  std::string first_message;                     // written as the first user message; may be empty
  std::optional<std::string> resume_session_id;  // "--resume <id>" when set
  // "--permission-mode <mode>" when set. A resumed agent restores the mode
  // its saved conversation ended in, so a session resumed for execution names
  // "default": a plan session stopped right after its ExitPlanMode was
  // allowed would otherwise come back in plan mode and refuse every tool.
  std::optional<std::string> permission_mode;
  bool allowed_tools = true;  // "--allowedTools" from plan_allowed_tools(workdir) when non-empty
  std::string repo;           // copied into the live entry, not interpreted
  std::string issue;          // likewise
};

// The agent's extra arguments of a spec, in their fixed order.
std::vector<std::string> launch_extra_args(const LaunchSpec& spec,
                                           const util::EnvLookup& env = util::process_env());

orchestrator::LaunchRequest build_launch_request(const LaunchSpec& spec,
                                                 const util::EnvLookup& env = util::process_env());

// Sends Start with the request of `spec`; "channel closed" once the engine
// loop has gone. Waits while the order queue is full.
Status send_start(const AppState& state, const LaunchSpec& spec,
                  const util::EnvLookup& env = util::process_env());

}  // namespace kelm::desktop
