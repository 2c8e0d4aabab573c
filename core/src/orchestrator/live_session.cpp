/*
 * Translates a session state into its two sets of words and into the two groups the engine loop
 * decides by: states that take a launch slot and states that are over. A queued session is in
 * neither group, so one test is not the opposite of the other.
 */
#include "orchestrator/live_session.h"

namespace kelm::orchestrator {

std::string_view tab_state_word(LiveSessionState state) {
  switch (state) {
    case LiveSessionState::kQueued:
      return "queued";
    case LiveSessionState::kStarting:
      return "starting";
    case LiveSessionState::kRunning:
      return "running";
    case LiveSessionState::kIdle:
      return "idle";
    case LiveSessionState::kWaitingGate:
      return "waiting_gate";
    case LiveSessionState::kDone:
      return "done";
    case LiveSessionState::kFailed:
      return "failed";
  }
  // Reached only by a value outside the enumerators.
  return "failed";
}

// Starting and running share one word, so the state cannot be recovered from it.
std::string_view status_word(LiveSessionState state) {
  switch (state) {
    case LiveSessionState::kQueued:
      return "queued";
    case LiveSessionState::kStarting:
    case LiveSessionState::kRunning:
      return "executing";
    case LiveSessionState::kIdle:
      return "ready_for_input";
    case LiveSessionState::kWaitingGate:
      return "waiting_approval";
    case LiveSessionState::kDone:
      return "completed";
    case LiveSessionState::kFailed:
      return "paused";
  }
  return "paused";
}

// An idle session keeps its slot between turns, so the pump does not start another child in its
// place.
bool counts_as_running(LiveSessionState state) {
  return state == LiveSessionState::kStarting || state == LiveSessionState::kRunning ||
         state == LiveSessionState::kIdle || state == LiveSessionState::kWaitingGate;
}

bool has_ended(LiveSessionState state) {
  return state == LiveSessionState::kDone || state == LiveSessionState::kFailed;
}

}  // namespace kelm::orchestrator
