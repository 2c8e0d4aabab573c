// The engine loop's side of the approval gates: starting a request task, the
// "gate" and "gate-resolved" events, the list of requests waiting for the
// operator, the decision log, and the orders ResolveGate and Remove.
#include <algorithm>

#include "orchestrator/gate_text.h"
#include "orchestrator/orchestrator.h"
#include "orchestrator/tool_request.h"
#include "util/json.h"

namespace kelm::orchestrator {

void Orchestrator::start_tool_request(const std::string& key, std::uint64_t generation,
                                      const transport::event::ControlRequest& request) {
  ToolRequest task = tool_request_from(key, request.request_id, request.request);
  task.generation = generation;
  task.gates = gates_;
  // The live-child table holds this generation's child: the loop registers
  // each new child of a key before it takes any of its events.
  if (auto child = deps_.transport->session_handle(key)) task.control = std::move(child->control);
  task.clock = deps_.clock;
  spawn_request_task(std::move(task));
}

bool Orchestrator::child_running(const std::string& key, std::uint64_t generation) const {
  auto found = sessions_.find(key);
  return found != sessions_.end() && found->second.generation == generation &&
         !found->second.exited && !has_ended(found->second.session.state);
}

void Orchestrator::end_gates_of(const std::string& key, std::uint64_t generation) {
  std::vector<std::string> ended;
  std::erase_if(questions_, [&](const store::QuestionRecord& q) {
    if (q.repo != key) return false;
    auto owner = gate_owners_.find(q.request_id);
    if (owner == gate_owners_.end() || owner->second.generation != generation) return false;
    ended.push_back(q.request_id);
    return true;
  });
  for (const auto& tool_use_id : ended) {
    (void)deps_.run_store->delete_question(config_.run_id, tool_use_id);
    gates_->drop_waiter(tool_use_id);
  }
}

void Orchestrator::handle_gate_event(gate::GateEvent event) {
  if (const auto* requested = std::get_if<gate::gate_event::Requested>(&event)) {
    on_gate_requested(*requested);
  } else {
    on_gate_resolved(std::get<gate::gate_event::Resolved>(event));
  }
}

void Orchestrator::on_gate_requested(const gate::gate_event::Requested& requested) {
  const gate::GateRequest& request = requested.request;
  if (requested.generation && !child_running(request.session_key, *requested.generation)) {
    // The asking child ended before its gate got here: the gate ends with
    // it. A removed session's gate is denied like its other gates.
    gates_->drop_waiter(request.tool_use_id);
    if (sessions_.find(request.session_key) == sessions_.end()) {
      (void)gates_->store().resolve(request.tool_use_id, gate::Deny{"session deleted"}, "deleted");
    }
    return;
  }
  if (requested.generation) {
    gate_owners_[request.tool_use_id] = GateOwner{request.session_key, *requested.generation};
  }
  store_event(request.session_key, nlohmann::json{{"kind", "gate"},
                                                  {"tool_use_id", request.tool_use_id},
                                                  {"tool", request.tool_name},
                                                  {"cmd", gate_command_text(request.input)},
                                                  {"input", request.input}});
  store::QuestionRecord question;
  question.request_id = request.tool_use_id;
  question.repo = request.session_key;
  question.prompt = gate_prompt(request.tool_name, request.input);
  question.seq = request.id;
  (void)deps_.run_store->upsert_question(config_.run_id, question);

  auto same = std::find_if(questions_.begin(), questions_.end(),
                           [&](const auto& q) { return q.request_id == question.request_id; });
  if (same != questions_.end()) {
    *same = question;
  } else {
    questions_.push_back(question);
  }
  // Only a live child's session waits; a queued or ended one keeps its state.
  auto entry = sessions_.find(request.session_key);
  if (entry != sessions_.end()) {
    LiveSession& session = entry->second.session;
    if (session.state == LiveSessionState::kStarting ||
        session.state == LiveSessionState::kRunning || session.state == LiveSessionState::kIdle) {
      session.state = LiveSessionState::kWaitingGate;
    }
  }
  publish_snapshot();
}

void Orchestrator::on_gate_resolved(const gate::gate_event::Resolved& resolved) {
  const std::string& tool_use_id = resolved.tool_use_id;
  auto owner = gate_owners_.find(tool_use_id);
  // The policy's decision for a child that ended before its gate was
  // announced: that gate was never shown, and neither is its decision.
  if (resolved.by_policy && resolved.generation && owner == gate_owners_.end()) return;
  auto asked = std::find_if(questions_.begin(), questions_.end(),
                            [&](const auto& q) { return q.request_id == tool_use_id; });
  // A gate that ended with its child is no longer asked, but the operator's
  // later decision still belongs to that session.
  std::string key;
  if (asked != questions_.end()) {
    key = asked->repo;
  } else if (owner != gate_owners_.end()) {
    key = owner->second.session_key;
  }
  if (owner != gate_owners_.end()) gate_owners_.erase(owner);

  std::string word;
  std::string message;
  std::string action;
  if (const auto* allow = std::get_if<gate::Allow>(&resolved.decision)) {
    word = "approve";
    action = "allow";
    if (allow->updated_input) message = format_answers(*allow->updated_input);
  } else {
    word = "deny";
    action = "deny";
    message = std::get<gate::Deny>(resolved.decision).message;
  }
  store_event(key, nlohmann::json{{"kind", "gate-resolved"},
                                  {"tool_use_id", tool_use_id},
                                  {"decision", word},
                                  {"message", message},
                                  {"auto", resolved.by_policy}});

  auto logged = deps_.run_store->count_actions(config_.run_id, tool_use_id);
  if (logged && *logged == 0) {
    store::ActionRecord record;
    record.at = std::to_string(deps_.clock->wall_ms() / 1000);
    record.request_id = tool_use_id;
    record.decision = action;
    record.why = message;
    record.auto_ = resolved.by_policy ? "auto" : "operator";
    if (deps_.run_store->record_action(config_.run_id, record)) actions_.push_back(record);
  }
  (void)deps_.run_store->delete_question(config_.run_id, tool_use_id);
  std::erase_if(questions_, [&](const auto& q) { return q.request_id == tool_use_id; });

  for (auto& [entry_key, entry] : sessions_) {
    if (entry.session.state != LiveSessionState::kWaitingGate) continue;
    const bool still_waiting = std::any_of(questions_.begin(), questions_.end(),
                                           [&](const auto& q) { return q.repo == entry_key; });
    if (!still_waiting) entry.session.state = LiveSessionState::kRunning;
  }
  publish_snapshot();
}

void Orchestrator::on_resolve_gate(order::ResolveGate resolve) {
  auto changed = gates_->store().resolve(resolve.tool_use_id, resolve.decision, "operator");
  if (!changed || !*changed) return;
  gates_->deliver(resolve.tool_use_id, resolve.decision);
  // Handled here, as the gate event it is, rather than queued: the agent may
  // answer the decision at once, and whatever it sends then (the end of its
  // turn) must find the gate decided, or the session would stay running
  // after an ended turn.
  on_gate_resolved(
      gate::gate_event::Resolved{resolve.tool_use_id, std::move(resolve.decision), false});
}

void Orchestrator::replay_pending_gates() {
  auto pending = gates_->store().list_pending();
  if (!pending) return;
  for (auto& request : *pending) {
    own_gate_events_.push_back(gate::gate_event::Requested{std::move(request)});
  }
}

void Orchestrator::deny_pending_of(const std::string& key) {
  const gate::GateDecision denial = gate::Deny{"session deleted"};
  std::vector<store::QuestionRecord> taken;
  std::erase_if(questions_, [&](const store::QuestionRecord& q) {
    if (q.repo != key) return false;
    taken.push_back(q);
    return true;
  });
  for (const auto& question : taken) {
    if (gates_->store().resolve(question.request_id, denial, "deleted")) {
      gates_->deliver(question.request_id, denial);
    }
    (void)deps_.run_store->delete_question(config_.run_id, question.request_id);
    gate_owners_.erase(question.request_id);
  }
}

}  // namespace kelm::orchestrator
