/*
 * Takes one permission request from its JSON to the response line on the asking child's control
 * queue. Each request runs on its own thread because decide may block until the operator answers.
 * decide records the gate, then tries an earlier decision, the session's policy and finally the
 * operator, in that order; response_line turns the decision or error into the line that is sent.
 */
#include "gate/tool_request.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <thread>

#include "transport/stream_json.h"

namespace kelm::gate {

namespace {

using Outcome = tl::expected<GateDecision, GateError>;

Outcome decide(const ToolRequest& request) {
  GateStore& store = request.hub->store();
  // Whole seconds, rounded down: 1999 ms gives 1. A clock before 1970 is stored as 0.
  const std::int64_t now_s = request.clock->wall_ms() / 1000;
  GateRequest gate{0,
                   request.session_key,
                   request.tool_use_id,
                   request.tool_name,
                   request.input,
                   now_s < 0 ? 0 : now_s};
  // The row comes first because both the policy and the operator decide a gate by updating its
  // pending row.
  auto id = store.insert(gate);
  if (!id) return tl::unexpected(GateError::store(id.error().message));
  gate.id = *id;

  // A tool use whose gate was decided before (the agent asked again with
  // the same id) gets that decision at once: no operator could decide it again.
  if (auto earlier = store.decision_of(request.tool_use_id); earlier && *earlier) {
    return **earlier;
  }

  if (allowed_without_operator(request.hub->policy(request.session_key), request.tool_name)) {
    const GateDecision allow = Allow{};
    // The decision is stored before anything is announced, and Requested goes out before Resolved
    // so that the loop learns of the gate before its outcome.
    auto resolved = store.resolve(request.tool_use_id, allow, "auto");
    if (!resolved) return tl::unexpected(GateError::store(resolved.error().message));
    if (auto sent = request.hub->send_event(gate_event::Requested{gate, request.generation});
        !sent) {
      return tl::unexpected(sent.error());
    }
    if (auto sent = request.hub->send_event(
            gate_event::Resolved{request.tool_use_id, allow, true, request.generation});
        !sent) {
      return tl::unexpected(sent.error());
    }
    return allow;
  }

  // The slot is stored before the announcement, so a decision that follows
  // the announcement always finds it.
  auto reply = request.hub->add_waiter(request.tool_use_id);
  if (auto sent = request.hub->send_event(gate_event::Requested{gate, request.generation}); !sent) {
    return tl::unexpected(sent.error());
  }
  return GateHub::wait(reply);
}

std::string response_line(const ToolRequest& request, const Outcome& outcome) {
  // An error is answered as a denial, so the agent is not left waiting and the tool is not
  // allowed. A closed queue reads "kelm gate error: gate: event bus closed".
  if (!outcome) {
    return transport::stream_json::control_response_deny(
        request.request_id, "kelm gate error: " + outcome.error().text());
  }
  if (const auto* allow = std::get_if<Allow>(&*outcome)) {
    // An allow without a replacement input sends the request's own input back.
    return transport::stream_json::control_response_allow(
        request.request_id, allow->updated_input ? *allow->updated_input : request.input);
  }
  return transport::stream_json::control_response_deny(request.request_id,
                                                       std::get<Deny>(*outcome).message);
}

}  // namespace

// Fills in what the request leaves out: request "r1" of session "s" without a tool_use_id gets
// "s:r1", a missing tool name becomes "unknown" and a missing input null.
ToolRequest tool_request_from(const std::string& session_key, const std::string& request_id,
                              const nlohmann::json& request) {
  ToolRequest out;
  out.session_key = session_key;
  out.request_id = request_id;
  out.tool_name =
      transport::stream_json::str_field(request, "tool_name").value_or(std::string("unknown"));
  out.input = nullptr;
  if (request.is_object()) {
    if (auto it = request.find("input"); it != request.end()) out.input = *it;
  }
  out.tool_use_id = transport::stream_json::str_field(request, "tool_use_id")
                        .value_or(session_key + ":" + request_id);
  return out;
}

std::string answer_tool_request(ToolRequest request) {
  std::string line = response_line(request, decide(request));
  // A child that is gone gets no answer: its queue is closed.
  (void)request.control.send(line);
  return line;
}

void spawn_request_task(ToolRequest request) {
  // The closure owns the request, so the detached thread does not depend on the caller's copy;
  // `mutable` lets it be moved on.
  std::thread([request = std::move(request)]() mutable {
    // An exception leaving a thread's function would end the whole process, so it is logged here
    // instead.
    try {
      answer_tool_request(std::move(request));
    } catch (const std::exception& e) {
      spdlog::error("gate request task failed: {}", e.what());
    }
  }).detach();
}

}  // namespace kelm::gate
