#pragma once
// GateHub: what the per-request gate tasks and Gates (gate/gates.h), their
// owner on the engine loop, share: the sending end of the gate-event queue
// (announcements to the loop), the gate store, the reply slots of the requests waiting
// for the operator and the per-session Autonomy policies. The reply slots and
// the policies sit together behind "waiters lock", which is held only to read
// or set one policy or to store or take one slot, never across a wait and
// never together with another lock.
//
// One per engine, made by its Gates and shared by std::shared_ptr; every
// member may be called from any thread.
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

#include "gate/decision.h"
#include "gate/request.h"
#include "gate/store.h"
#include "util/bounded_queue.h"

namespace kelm::gate {

// The approval policy of one session key.
enum class Autonomy : std::uint8_t {
  kOff = 0,   // every tool use waits for the operator
  kSafe = 1,  // the same; also the policy of a key that has none
  kAll = 2,   // allowed at once, except AskUserQuestion and ExitPlanMode
};

// Whether `tool_name` under `policy` is allowed without asking the operator.
bool allowed_without_operator(Autonomy policy, std::string_view tool_name);

namespace gate_event {
// A gate was raised (carries the stored request with its id). `generation`
// is the spawn generation of the child that asked; none for a gate of an
// earlier run, shown again at start.
struct Requested {
  GateRequest request;
  std::optional<std::uint64_t> generation;
};
// A gate was decided; `by_policy` is true when the Autonomy decided it, and
// then `generation` names the child that asked.
struct Resolved {
  std::string tool_use_id;
  GateDecision decision;
  bool by_policy = false;
  std::optional<std::uint64_t> generation;
};
}  // namespace gate_event

using GateEvent = std::variant<gate_event::Requested, gate_event::Resolved>;

inline constexpr std::size_t kGateEventQueueCapacity = 64;

// Errors of a gate request with their display texts (text()).
struct GateError {
  enum class Kind { kStore, kBusClosed, kWaiterDropped };
  Kind kind;
  std::string detail;  // the store's error text for kStore

  static GateError store(std::string text) { return {Kind::kStore, std::move(text)}; }
  static GateError bus_closed() { return {Kind::kBusClosed, ""}; }
  static GateError waiter_dropped() { return {Kind::kWaiterDropped, ""}; }

  // "gate store: {}", "gate: event bus closed", "gate: waiter dropped before decision".
  std::string text() const;
  bool operator==(const GateError&) const = default;
};

class GateHub {
 public:
  GateHub(util::Sender<GateEvent> events, std::shared_ptr<GateStore> store);
  GateHub(const GateHub&) = delete;
  GateHub& operator=(const GateHub&) = delete;

  GateStore& store() const { return *store_; }

  // Queues an announcement for the engine loop, waiting for room.
  // BusClosed once the loop is gone.
  tl::expected<void, GateError> send_event(GateEvent event) const;

  // The key's policy; kSafe when it has none. Keys are matched exactly.
  Autonomy policy(const std::string& session_key) const;
  void set_policy(const std::string& session_key, Autonomy policy);

  // Stores a new reply slot for the tool use, replacing (and dropping) one
  // already stored there, whose waiter then sees WaiterDropped.
  std::future<GateDecision> add_waiter(const std::string& tool_use_id);
  // Takes the tool use's slot out and puts the decision in it; false when
  // there was no slot.
  bool deliver(const std::string& tool_use_id, const GateDecision& decision);
  // Takes the tool use's slot out and drops it: its waiter sees
  // WaiterDropped. False when there was no slot.
  bool drop_waiter(const std::string& tool_use_id);
  // Drops every slot: their waiters see WaiterDropped.
  void drop_waiters();
  // How many requests wait for a decision.
  std::size_t waiting() const;

  // Waits for a slot's decision; WaiterDropped when the slot was dropped.
  static tl::expected<GateDecision, GateError> wait(std::future<GateDecision>& reply);

 private:
  const util::Sender<GateEvent> events_;
  const std::shared_ptr<GateStore> store_;
  mutable std::mutex waiters_lock_;                            // "waiters lock"
  std::map<std::string, std::promise<GateDecision>> waiters_;  // guarded by waiters_lock_
  std::map<std::string, Autonomy, std::less<>> policies_;      // guarded by waiters_lock_
};

}  // namespace kelm::gate
