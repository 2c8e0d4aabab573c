#pragma once
// The values that reach the engine loop: the operator's orders
// (OrchestratorMessage, sent over the order queue) with the LaunchRequest of
// a Start, and the events of the agent children (AgentEvent, sent by each
// child's forwarder). Plain values; any thread.
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gate/decision.h"
#include "gate/hub.h"
#include "orchestrator/stream_event.h"
#include "transport/types.h"
#include "util/bounded_queue.h"
#include "util/result.h"

namespace kelm::orchestrator {

// Everything needed to start one agent child, plus two texts that the engine
// copies into the session's live entry and tabs row without interpreting them.
struct LaunchRequest {
  transport::SpawnConfig spawn;  // spawn.key is the session's key everywhere in the engine
  std::string repo;
  std::string issue;
};

// Lets the sender of an order wait until the loop has handled it. Copies
// share one signal; the loop marks it once. Any thread.
class HandledSignal {
 public:
  HandledSignal() : promise_(std::make_shared<std::promise<void>>()) {
    future_ = promise_->get_future().share();
  }
  // Called by the loop once the order is handled.
  void mark() const {
    try {
      promise_->set_value();
    } catch (const std::future_error&) {
      // Marked already.
    }
  }
  // True once handled; waits at most `timeout`.
  bool wait_for(std::chrono::milliseconds timeout) const {
    return future_.wait_for(timeout) == std::future_status::ready;
  }

 private:
  std::shared_ptr<std::promise<void>> promise_;
  std::shared_future<void> future_;
};

namespace order {
struct Start {
  LaunchRequest request;
};
struct SendInput {
  std::string session_key;
  std::string text;
  std::vector<transport::ImageInput> images;
};
struct ResolveGate {
  std::string tool_use_id;
  gate::GateDecision decision;
};
struct SetAutonomy {
  std::string session_key;
  gate::Autonomy mode;
};
struct Stop {
  std::string session_key;
};
// Tells the session's agent that nothing more will come: its standard input
// is closed once what was queued is written, so it finishes its turn, saves
// its conversation and exits by itself (a Stop kills it where it stands).
struct EndInput {
  std::string session_key;
};
struct Remove {
  std::string session_key;
  // Marked once the loop has removed the key (delete_session waits for it).
  std::optional<HandledSignal> handled;
};
}  // namespace order

// Keys are matched exactly: an order for a session id does not touch its
// repository sub-sessions ("<id>:<repo>").
using OrchestratorMessage =
    std::variant<order::Start, order::SendInput, order::ResolveGate, order::SetAutonomy,
                 order::Stop, order::EndInput, order::Remove>;

inline constexpr std::size_t kOrderQueueCapacity = 64;
inline constexpr std::size_t kAgentEventQueueCapacity = 1024;
// Forwarders blocked on a full agent-event queue are woken once this many
// places are free, so a flood costs the loop one wake-up per batch, not per event.
inline constexpr std::size_t kAgentEventRefillBatch = 64;
// The most agent events the loop takes in one pass: enough that a flood is
// stored with one commit per batch and each commit's fixed cost is spread
// over many rows, few enough that orders, gate events and ticks still come
// between two batches within a millisecond or so (the loop handles a
// flooded event in about 2-3 us).
inline constexpr std::size_t kAgentEventBatch = 256;
inline constexpr std::size_t kStreamEventQueueCapacity = 1024;

// The sending end of the order queue, held by the command surface. Copyable;
// any thread. The loop ends once every copy is gone.
class OrderSender {
 public:
  OrderSender() = default;
  explicit OrderSender(util::Sender<OrchestratorMessage> sender) : sender_(std::move(sender)) {}

  // Waits while 64 orders are queued; "channel closed" once the loop has ended.
  Status send(OrchestratorMessage message) const {
    if (!sender_.send(std::move(message))) return fail("channel closed");
    return ok();
  }

 private:
  util::Sender<OrchestratorMessage> sender_;
};

// One event of one agent child, tagged with the spawn generation of the live
// entry it was started for.
struct AgentEvent {
  std::string session_key;
  std::uint64_t generation = 0;
  transport::TransportEvent event;
  // The stored form of `event` with its text, made by the forwarder so the
  // loop only writes the row (an assistant or user message is then moved
  // out of `event`). Empty for kinds never stored, and when no forwarder
  // made it, in which case the loop makes it.
  std::optional<PreparedStreamEvent> prepared;
};

}  // namespace kelm::orchestrator
