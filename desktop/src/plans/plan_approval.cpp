#include "plans/plan_approval.h"

#include <optional>
#include <string>

#include "commands/app_state.h"
#include "fanout/fanout.h"
#include "linear/resolve.h"
#include "plans/plan_agent_handover.h"
#include "plans/wave_runner.h"
#include "workspace/launch.h"
#include "workspace/repo_folders.h"

namespace kelm::desktop {

namespace {

using orchestrator::order::ResolveGate;
using orchestrator::order::SendInput;
using orchestrator::order::SetAutonomy;
using orchestrator::order::Stop;

// Words other than these two give none, which the caller refuses before it sends any order.
std::optional<gate::Autonomy> autonomy_of(std::string_view mode) {
  if (mode == "safe") return gate::Autonomy::kSafe;
  if (mode == "all") return gate::Autonomy::kAll;
  return std::nullopt;
}

// The wave plan when the target spreads over at least two products.
std::optional<fanout::WavePlan> fanout_plan(const AppState& state,
                                            const registry::SessionRecord& row) {
  // An issue tied to at most one repository cannot fan out here, so the Linear request is spared.
  if (row.kind == "Issue" && row.repos.size() <= 1) return std::nullopt;
  if (!state.linear || row.key.empty()) return std::nullopt;
  auto target = linear::resolve::resolve_target(*state.linear, row.key);
  // A failed resolution is not reported: the approval goes on in place.
  if (!target) return std::nullopt;
  const fanout::FanoutPlan plan = fanout::plan_fanout(target->issues);
  if (plan.groups.size() < 2) return std::nullopt;
  return fanout::plan_waves(plan.groups, plan.unassigned);
}

// None when there is no snapshot yet, no entry for the id, or an entry without an agent session
// id.
std::optional<std::string> agent_session_id(const AppState& state, std::string_view id) {
  auto snapshot = state.snapshots.peek();
  if (!snapshot) return std::nullopt;
  const orchestrator::LiveSession* entry = orchestrator::find_entry(*snapshot, id);
  return entry != nullptr ? entry->session_id : std::nullopt;
}

// Goes on from the agent's own conversation once its first agent has ended
// by itself (plan_agent_handover), on a task registered with the plan's
// runners, so that stopping or deleting the session, or the program's end,
// also ends the wait.
void continue_after_handover(const AppState& state, const std::string& id,
                             const std::string& tool_use_id, orchestrator::LaunchRequest request) {
  auto ticket = state.wave_runners->begin(id);
  PlanAgentHandover handover{state.orders, state.snapshots, state.run_store};
  auto body = [id, tool_use_id, request = std::move(request), handover = std::move(handover),
               stop = ticket.stop]() mutable {
    if (!end_plan_agent(handover, id, tool_use_id, true, stop)) return;
    if (!handover.orders.send(orchestrator::order::Start{std::move(request)})) return;
    (void)handover.orders.send(SendInput{id, std::string(APPROVE_PLAN_TEXT), {}});
  };
  spawn_registered(state, std::move(ticket), std::move(body));
}

Status continue_in_place(const AppState& state, const registry::SessionRecord& row,
                         std::string_view tool_use_id) {
  const auto resume = agent_session_id(state, row.id);
  LaunchSpec spec;
  spec.key = row.id;
  spec.workdir = session_workdir(row);
  spec.first_message = resume ? std::string() : std::string(APPROVE_PLAN_TEXT);
  spec.resume_session_id = resume;
  // A resumed agent restores the mode its conversation was saved in; the
  // approved plan runs outside plan mode whatever that was.
  if (resume) spec.permission_mode = "default";
  spec.repo = row.repos.empty() ? std::string() : row.repos.front();
  spec.issue = row.key;
  if (resume) {
    continue_after_handover(state, row.id, std::string(tool_use_id), build_launch_request(spec));
  } else {
    // No conversation to go on from: a fresh agent starts with the approval.
    (void)state.orders.send(Stop{row.id});
    if (auto sent = send_start(state, spec); !sent) return sent;
  }
  return state.registry->mark_executing(row.id);
}

}  // namespace

Status approve_exit_plan_mode(const AppState& state, std::string_view id,
                              std::string_view tool_use_id, std::string_view mode) {
  const auto autonomy = autonomy_of(mode);
  if (!autonomy) {
    return fail("approve_exit_plan_mode: mode должен быть all|safe, не " + std::string(mode));
  }
  if (auto sent = state.orders.send(SetAutonomy{std::string(id), *autonomy}); !sent) return sent;
  if (auto stored = state.registry->set_autonomy(id, mode); !stored) return stored;
  if (auto sent = state.orders.send(ResolveGate{std::string(tool_use_id), gate::Allow{}}); !sent) {
    return sent;
  }
  auto row = state.registry->get_session(id);
  if (!row) return tl::unexpected(row.error());
  if (!*row) return fail("session " + std::string(id) + " not found");

  if (auto waves = fanout_plan(state, **row)) {
    // The runner stops the plan's own agent once its conversation is saved.
    start_wave_runner(state, (*row)->id, (*row)->key, std::string(tool_use_id), std::move(*waves));
    return state.registry->mark_executing((*row)->id);
  }
  return continue_in_place(state, **row, tool_use_id);
}

}  // namespace kelm::desktop
