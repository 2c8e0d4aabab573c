// The session commands that give the engine loop its orders.
#include <algorithm>
#include <chrono>

#include "commands/app_state.h"
#include "commands/command_records.h"
#include "handoff/handoff.h"
#include "sessions/session_command_bodies.h"
#include "sessions/session_commands.h"

namespace kelm::desktop::session_bodies {

using nlohmann::json;
using orchestrator::LiveSessionState;
namespace order = orchestrator::order;

namespace {

// The session key that send_input writes to: the key itself while a live
// session has it; else the first of its sub-sessions waiting for approval,
// else the first idle one, else the first starting or running one; else the
// key unchanged. Sub-sessions are taken in snapshot (key) order.
std::string input_target(const orchestrator::Snapshot& snapshot, const std::string& key) {
  if (has_live_session(snapshot, key)) return key;
  const std::string prefix = key + ":";
  auto first_in = [&](std::initializer_list<LiveSessionState> states) -> const std::string* {
    for (const auto& session : snapshot.sessions) {
      if (session.key.rfind(prefix, 0) != 0) continue;
      for (auto state : states) {
        if (session.state == state) return &session.key;
      }
    }
    return nullptr;
  };
  if (auto found = first_in({LiveSessionState::kWaitingGate})) return *found;
  if (auto found = first_in({LiveSessionState::kIdle})) return *found;
  if (auto found = first_in({LiveSessionState::kStarting, LiveSessionState::kRunning})) {
    return *found;
  }
  return key;
}

// Removes the live entries of the id and of its sub-sessions and waits until
// the loop has handled that, so that no event of theirs is stored after the
// events are deleted. The id itself is removed even without an entry: a Start
// of it still waiting in the order queue is then taken out again at once.
// Such a Start of a sub-session is caught by a later round, from the snapshot
// that follows the Removes. Returns early when the loop is gone.
void remove_from_engine(const AppState& state, const std::string& id) {
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::string> keys = matching_keys(current_snapshot(state), id);
    if (round == 0 && std::find(keys.begin(), keys.end(), id) == keys.end()) keys.push_back(id);
    if (keys.empty()) return;
    const orchestrator::HandledSignal handled;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      order::Remove remove{keys[i], std::nullopt};
      if (i + 1 == keys.size()) remove.handled = handled;
      if (!state.orders.send(std::move(remove))) return;
    }
    while (!handled.wait_for(std::chrono::milliseconds(200))) {
      if (state.snapshots.is_closed()) return;
    }
  }
}

gate::Autonomy policy_of(const std::string& mode) {
  if (mode == "off") return gate::Autonomy::kOff;
  if (mode == "all") return gate::Autonomy::kAll;
  return gate::Autonomy::kSafe;
}

}  // namespace

shell::CommandResult send_input(const CommandContext& ctx, const CommandArgs& args) {
  auto key = args.text("sessionKey");
  if (!key) return tl::unexpected(key.error());
  auto text = args.text("text");
  if (!text) return tl::unexpected(text.error());
  std::vector<transport::ImageInput> images;
  if (auto value = args.optional_value("images")) {
    auto read = read_image_inputs(*value);
    if (!read) return tl::unexpected(args.invalid("images", read.error().message));
    images = std::move(*read);
  }
  const AppState& state = *ctx.state;
  const std::string target = input_target(current_snapshot(state), *key);
  if (auto sent = state.orders.send(order::SendInput{target, *text, std::move(images)}); !sent) {
    return tl::unexpected(sent.error());
  }
  return nullptr;
}

shell::CommandResult resolve_gate(const CommandContext& ctx, const CommandArgs& args) {
  auto tool_use_id = args.text("toolUseId");
  if (!tool_use_id) return tl::unexpected(tool_use_id.error());
  auto approve = args.boolean("approve");
  if (!approve) return tl::unexpected(approve.error());
  auto message = args.optional_text("message");
  if (!message) return tl::unexpected(message.error());
  std::optional<json> updated_input = args.optional_value("updatedInput");

  gate::GateDecision decision;
  if (*approve) {
    decision = gate::Allow{std::move(updated_input)};
  } else if (*message && has_content(**message)) {
    decision = gate::Deny{**message};
  } else {
    decision = gate::Deny{kDefaultDenial};
  }
  if (auto sent = ctx.state->orders.send(order::ResolveGate{*tool_use_id, std::move(decision)});
      !sent) {
    return tl::unexpected(sent.error());
  }
  return nullptr;
}

shell::CommandResult set_autonomy(const CommandContext& ctx, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return tl::unexpected(id.error());
  auto mode = args.text("mode");
  if (!mode) return tl::unexpected(mode.error());
  const AppState& state = *ctx.state;
  if (auto sent = state.orders.send(order::SetAutonomy{*id, policy_of(*mode)}); !sent) {
    return tl::unexpected(sent.error());
  }
  if (auto stored = state.registry->set_autonomy(*id, *mode); !stored) {
    return tl::unexpected(stored.error());
  }
  return nullptr;
}

// Every step is tried and its failure dropped: the operator's stop always
// ends in a paused row, even with the engine loop gone.
shell::CommandResult stop_session(const CommandContext& ctx, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return tl::unexpected(id.error());
  const AppState& state = *ctx.state;
  auto found = state.registry->get_session(*id);
  if (found && *found && !(*found)->key.empty()) (void)write_handoff(state, *id);
  // First the fan-out, so that the wave the Stops end starts no next wave.
  state.wave_runners->stop(*id);
  for (const auto& key : matching_keys(current_snapshot(state), *id)) {
    (void)state.orders.send(order::Stop{key});
  }
  (void)state.registry->set_status(*id, "paused", kStoppedText);
  return nullptr;
}

shell::CommandResult delete_session(const CommandContext& ctx, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return tl::unexpected(id.error());
  const AppState& state = *ctx.state;
  state.wave_runners->stop(*id);
  remove_from_engine(state, *id);
  if (auto deleted = state.run_store->delete_stream_events(*id); !deleted) {
    return tl::unexpected(deleted.error());
  }
  if (auto deleted = state.registry->delete_session(*id); !deleted) {
    return tl::unexpected(deleted.error());
  }
  return nullptr;
}

}  // namespace kelm::desktop::session_bodies
