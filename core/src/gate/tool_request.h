#pragma once
// The task that answers one tool-permission request of an agent child: it
// records the gate, lets the session's Autonomy allow it at once or waits for
// the operator's decision, announces the gate to the engine loop and writes
// the control response back to the child that asked, and only to it: a newer
// child of the same key (a resumed session) never asked and gets nothing.
// The gates (gate/gates.h) start one per request and never wait for it; when
// the child ends first, they drop the request's reply slot and the task
// returns.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "gate/hub.h"
#include "transport/types.h"
#include "util/bounded_queue.h"
#include "util/clock.h"

namespace kelm::gate {

struct ToolRequest {
  std::string session_key;
  std::string tool_use_id;
  std::string tool_name;
  nlohmann::json input;
  std::string request_id;        // the agent's id of the control request
  std::uint64_t generation = 0;  // the spawn generation of the asking child
  std::shared_ptr<GateHub> hub;
  // The asking child's control queue; closed once that child has ended.
  util::Sender<std::string> control;
  std::shared_ptr<util::Clock> clock;
};

// Reads a "can_use_tool" request of the child of `session_key`: tool_name
// ("unknown" when missing), input (null when missing) and tool_use_id (the
// session key, ":" and the request id when missing).
ToolRequest tool_request_from(const std::string& session_key, const std::string& request_id,
                              const nlohmann::json& request);

// Runs the whole request on the calling thread and returns the control
// response line handed to the asking child (also when the child is gone).
std::string answer_tool_request(ToolRequest request);

// Runs answer_tool_request on a thread of its own and forgets it.
void spawn_request_task(ToolRequest request);

}  // namespace kelm::gate
