/*
 * Builds the start order in layers: the argument list goes into the launch request, and the
 * request into the order that is sent. The same environment lookup is passed all the way down, so
 * a caller's substitute also reaches the tool list.
 */
#include "workspace/launch.h"

#include "commands/app_state.h"
#include "util/text.h"
#include "workspace/plan_tools.h"

namespace kelm::desktop {

std::vector<std::string> launch_extra_args(const LaunchSpec& spec, const util::EnvLookup& env) {
  std::vector<std::string> args;
  // Tests whether the option is set, not whether its text is empty. Flag and value are separate
  // entries.
  if (spec.resume_session_id) {
    args.push_back("--resume");
    args.push_back(*spec.resume_session_id);
  }
  if (spec.permission_mode) {
    args.push_back("--permission-mode");
    args.push_back(*spec.permission_mode);
  }
  if (spec.allowed_tools) {
    auto tools = plan_allowed_tools(spec.workdir, env);
    // With no tools the flag is left out too, since it would stand without a value.
    if (!tools.empty()) {
      args.push_back("--allowedTools");
      args.push_back(util::join(tools, ","));
    }
  }
  return args;
}

orchestrator::LaunchRequest build_launch_request(const LaunchSpec& spec,
                                                 const util::EnvLookup& env) {
  orchestrator::LaunchRequest request;
  request.spawn.key = spec.key;
  request.spawn.workdir = spec.workdir.string();
  request.spawn.prompt = spec.first_message;
  request.spawn.extra_args = launch_extra_args(spec, env);
  request.spawn.permission_prompt_tool = "stdio";
  request.spawn.mcp_config = std::nullopt;
  request.repo = spec.repo;
  request.issue = spec.issue;
  return request;
}

Status send_start(const AppState& state, const LaunchSpec& spec, const util::EnvLookup& env) {
  return state.orders.send(orchestrator::order::Start{build_launch_request(spec, env)});
}

}  // namespace kelm::desktop
