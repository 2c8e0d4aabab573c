/*
 * Passes a decision from the thread that makes it to the request task blocked on it, through one
 * promise per tool use id. add_waiter keeps the promise and hands out its future, wait blocks on
 * that future, and deliver fulfils the promise. A promise that is destroyed unfulfilled breaks its
 * future, and wait turns that into WaiterDropped.
 */
#include "gate/hub.h"

#include <utility>
#include <vector>

namespace kelm::gate {

// Names are compared exactly: under kAll "Bash" passes and "ExitPlanMode" does not, while under
// kSafe or kOff both wait.
bool allowed_without_operator(Autonomy policy, std::string_view tool_name) {
  return policy == Autonomy::kAll && tool_name != "AskUserQuestion" && tool_name != "ExitPlanMode";
}

std::string GateError::text() const {
  switch (kind) {
    case Kind::kStore:
      return "gate store: " + detail;
    case Kind::kBusClosed:
      return "gate: event bus closed";
    case Kind::kWaiterDropped:
      return "gate: waiter dropped before decision";
  }
  return "gate: event bus closed";
}

GateHub::GateHub(util::Sender<GateEvent> events, std::shared_ptr<GateStore> store)
    : events_(std::move(events)), store_(std::move(store)) {}

tl::expected<void, GateError> GateHub::send_event(GateEvent event) const {
  if (!events_.send(std::move(event))) return tl::unexpected(GateError::bus_closed());
  return {};
}

Autonomy GateHub::policy(const std::string& session_key) const {
  std::lock_guard lock(waiters_lock_);
  auto it = policies_.find(session_key);
  return it == policies_.end() ? Autonomy::kSafe : it->second;
}

void GateHub::set_policy(const std::string& session_key, Autonomy policy) {
  std::lock_guard lock(waiters_lock_);
  policies_[session_key] = policy;
}

std::future<GateDecision> GateHub::add_waiter(const std::string& tool_use_id) {
  std::promise<GateDecision> slot;
  auto reply = slot.get_future();
  std::promise<GateDecision> replaced;
  {
    std::lock_guard lock(waiters_lock_);
    auto& stored = waiters_[tool_use_id];
    // For a new id `stored` is a fresh promise whose future nobody took, so dropping it wakes no
    // one.
    replaced = std::exchange(stored, std::move(slot));
  }
  // `replaced` is dropped here, outside the lock: its waiter wakes up.
  return reply;
}

bool GateHub::deliver(const std::string& tool_use_id, const GateDecision& decision) {
  std::promise<GateDecision> slot;
  {
    std::lock_guard lock(waiters_lock_);
    auto it = waiters_.find(tool_use_id);
    if (it == waiters_.end()) return false;
    // Taking the slot out under the lock lets only one caller have it, so set_value cannot run
    // twice on one promise, which would throw.
    slot = std::move(it->second);
    waiters_.erase(it);
  }
  slot.set_value(decision);
  return true;
}

bool GateHub::drop_waiter(const std::string& tool_use_id) {
  std::promise<GateDecision> slot;
  {
    std::lock_guard lock(waiters_lock_);
    auto it = waiters_.find(tool_use_id);
    if (it == waiters_.end()) return false;
    slot = std::move(it->second);
    waiters_.erase(it);
  }
  // `slot` is dropped here, outside the lock: its waiter wakes up.
  return true;
}

std::size_t GateHub::waiting() const {
  std::lock_guard lock(waiters_lock_);
  return waiters_.size();
}

void GateHub::drop_waiters() {
  // Declared outside the locked block so that the promises break, and their waiters wake, after
  // the lock is released.
  std::map<std::string, std::promise<GateDecision>> dropped;
  {
    std::lock_guard lock(waiters_lock_);
    dropped.swap(waiters_);
  }
}

tl::expected<GateDecision, GateError> GateHub::wait(std::future<GateDecision>& reply) {
  try {
    // Blocks without a timeout. get() also empties the future, so a reply can be waited on once.
    return reply.get();
  } catch (const std::future_error&) {
    return tl::unexpected(GateError::waiter_dropped());
  }
}

}  // namespace kelm::gate
