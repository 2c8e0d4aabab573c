// The engine loop's side of the approval gates, which gate::Gates owns: a
// child's permission request handed to them, what they ask of the loop, and
// what a gate event changes for the live entries.
#include "orchestrator/orchestrator.h"

namespace kelm::orchestrator {

void Orchestrator::start_tool_request(const std::string& key, std::uint64_t generation,
                                      const transport::event::ControlRequest& request) {
  // The live-child table holds this generation's child: the loop registers
  // each new child of a key before it takes any of its events.
  util::Sender<std::string> control;
  if (auto child = deps_.transport->session_handle(key)) control = std::move(child->control);
  gates_.ask(key, generation, request.request_id, request.request, std::move(control));
}

bool Orchestrator::child_running(const std::string& key, std::uint64_t generation) const {
  auto found = sessions_.find(key);
  return found != sessions_.end() && found->second.generation == generation &&
         !found->second.exited && !has_ended(found->second.session.state);
}

bool Orchestrator::has_entry(const std::string& key) const {
  return sessions_.find(key) != sessions_.end();
}

void Orchestrator::on_gate_change(const gate::GateChange& change) {
  switch (change.kind) {
    case gate::GateChange::Kind::kNone:
      return;
    case gate::GateChange::Kind::kAsked: {
      // Only a live child's session waits; a queued or ended one keeps its state.
      auto entry = sessions_.find(change.session_key);
      if (entry != sessions_.end()) {
        LiveSession& session = entry->second.session;
        if (session.state == LiveSessionState::kStarting ||
            session.state == LiveSessionState::kRunning ||
            session.state == LiveSessionState::kIdle) {
          session.state = LiveSessionState::kWaitingGate;
        }
      }
      break;
    }
    case gate::GateChange::Kind::kDecided:
      for (auto& [key, entry] : sessions_) {
        if (entry.session.state == LiveSessionState::kWaitingGate && !gates_.waits(key)) {
          entry.session.state = LiveSessionState::kRunning;
        }
      }
      break;
  }
  publish_snapshot();
}

}  // namespace kelm::orchestrator
