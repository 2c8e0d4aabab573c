// resume_session: a message to a live session, or a restart of an ended one
// on its stored agent conversation.
#include "commands/app_state.h"
#include "sessions/session_command_bodies.h"
#include "workspace/launch.h"
#include "workspace/repo_folders.h"

namespace kelm::desktop::session_bodies {

namespace order = orchestrator::order;

shell::CommandResult resume_session(const CommandContext& ctx, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return tl::unexpected(id.error());
  auto input = args.optional_text("input");
  if (!input) return tl::unexpected(input.error());
  const AppState& state = *ctx.state;

  auto found = state.registry->get_session(*id);
  if (!found) return tl::unexpected(found.error());
  if (!*found) return fail("session " + *id + " not found");
  const registry::SessionRecord& record = **found;
  const bool has_input = *input && has_content(**input);

  if (has_live_session(current_snapshot(state), *id)) {
    if (!has_input) return nullptr;
    if (auto sent = state.orders.send(order::SendInput{*id, **input, {}}); !sent) {
      return tl::unexpected(sent.error());
    }
    return nullptr;
  }

  if (record.claude_session_id.empty()) return fail(kNoAgentSessionId);
  const bool plan = record.phase == "plan";
  LaunchSpec spec;
  spec.key = *id;
  spec.workdir = session_workdir(record);
  spec.resume_session_id = record.claude_session_id;
  spec.permission_mode = plan ? "plan" : "default";
  spec.repo = record.repos.empty() ? std::string() : record.repos.front();
  spec.issue = record.key;
  // The Start carries no prompt: the first message follows as its own order,
  // which the engine holds with the start while it waits in the launch queue.
  if (auto sent = send_start(state, spec); !sent) return tl::unexpected(sent.error());
  const std::string first_message = has_input ? **input : std::string(kResumePrompt);
  if (auto sent = state.orders.send(order::SendInput{*id, first_message, {}}); !sent) {
    return tl::unexpected(sent.error());
  }
  (void)state.registry->set_status(*id, plan ? "planning" : "executing", kResumedText);
  return nullptr;
}

}  // namespace kelm::desktop::session_bodies
