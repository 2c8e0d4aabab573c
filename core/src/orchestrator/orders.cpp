// The engine loop's handling of the operator's orders.
#include <spdlog/spdlog.h>

#include "orchestrator/orchestrator.h"
#include "orchestrator/stream_event.h"

namespace kelm::orchestrator {

namespace {
constexpr const char* kLogTarget = "kelm_core::orchestrator";
}  // namespace

// The visited order is an rvalue, so the handlers that keep its text or request can take it
// without a copy. The last branch is for order::Remove; a new kind of order needs a branch of its
// own before it.
void Orchestrator::handle_order(OrchestratorMessage message) {
  std::visit(
      [this](auto&& order) {
        using T = std::decay_t<decltype(order)>;
        if constexpr (std::is_same_v<T, order::Start>) {
          on_start(std::move(order));
        } else if constexpr (std::is_same_v<T, order::SendInput>) {
          on_send_input(std::move(order));
        } else if constexpr (std::is_same_v<T, order::ResolveGate>) {
          on_resolve_gate(std::move(order));
        } else if constexpr (std::is_same_v<T, order::SetAutonomy>) {
          on_set_autonomy(order);
        } else if constexpr (std::is_same_v<T, order::Stop>) {
          on_stop(order);
        } else if constexpr (std::is_same_v<T, order::EndInput>) {
          (void)deps_.transport->end_input(order.session_key);
        } else {
          on_remove(order);
        }
      },
      std::move(message));
}

void Orchestrator::on_start(order::Start start) {
  // Copied, because start.request is moved away below while the key is still needed.
  const std::string key = start.request.spawn.key;
  // A key is never started twice from the queue: any held start of it goes.
  launch_queue_.remove_key(key);
  // With max_sessions at 5 and five children running, a sixth start is held; with four running it
  // launches at once, unless launches are on hold.
  if (launches_on_hold() || count_running() >= config_.max_sessions) {
    LiveEntry entry;
    // A queued entry gets a new number although it has no child yet, so events still arriving from
    // an earlier child of the same key carry an older generation than the entry that replaces it.
    entry.generation = ++spawn_generation_;
    entry.session.generation = entry.generation;
    entry.session.key = key;
    entry.session.repo = start.request.repo;
    entry.session.issue = start.request.issue;
    entry.session.state = LiveSessionState::kQueued;
    sessions_[key] = std::move(entry);
    launch_queue_.push_back(HeldStart{std::move(start.request), {}});
  } else {
    start_session(HeldStart{std::move(start.request), {}});
  }
  publish_snapshot();
}

void Orchestrator::on_send_input(order::SendInput input) {
  const std::string& key = input.session_key;
  // Stored before the text and images are moved out below, and before the session's state is
  // looked at, so the message is on record even if it is later dropped.
  store_event(key, operator_message_event(input.text, input.images));
  transport::UserInput message{std::move(input.text), std::move(input.images)};

  auto entry = sessions_.find(key);
  if (entry != sessions_.end() && entry->second.session.state == LiveSessionState::kQueued) {
    // Kept with the held start and written once its child runs.
    if (HeldStart* held = launch_queue_.find(key)) held->inputs.push_back(std::move(message));
    return;
  }
  auto child = deps_.transport->session_handle(key);
  if (!child) return;
  if (child->input.try_send(std::move(message)) == util::SendStatus::kFull) {
    spdlog::warn("[{}] input dropped: the child's input queue is full (key={})", kLogTarget, key);
    return;
  }
  // Set only after the send, so an input dropped at a full queue does not mark a turn as under
  // way.
  if (entry != sessions_.end()) entry->second.reply_pending = true;
}

void Orchestrator::on_resolve_gate(order::ResolveGate resolve) {
  // The decision takes effect within this order, and its change goes through the same
  // on_gate_change as one that came from the gate queue.
  on_gate_change(gates_.resolve(resolve.tool_use_id, std::move(resolve.decision)));
}

void Orchestrator::on_set_autonomy(const order::SetAutonomy& set) {
  gates_.set_policy(set.session_key, set.mode);
}

void Orchestrator::on_stop(const order::Stop& stop) {
  // The held start goes first, so a stopped session cannot be launched from the queue later. Its
  // entry stays in the list as failed; for a session that is not queued, only the kill is
  // requested here and the entry is left alone.
  launch_queue_.remove_key(stop.session_key);
  auto entry = sessions_.find(stop.session_key);
  if (entry != sessions_.end() && entry->second.session.state == LiveSessionState::kQueued) {
    entry->second.session.state = LiveSessionState::kFailed;
    entry->second.session.watchdog = "killed while queued";
    publish_snapshot();
  }
  (void)deps_.transport->kill(stop.session_key);
}

void Orchestrator::on_remove(const order::Remove& remove) {
  // Marked however the handling ends, so the sender never waits in vain.
  struct MarkHandled {
    const std::optional<HandledSignal>& handled;
    ~MarkHandled() {
      // Runs when `mark` leaves scope, after publish_snapshot, so a sender that waited finds a
      // snapshot without the session. An exception on the way leads here too.
      if (handled) handled->mark();
    }
  } mark{remove.handled};
  launch_queue_.remove_key(remove.session_key);
  (void)deps_.transport->kill(remove.session_key);
  gates_.session_removed(remove.session_key);
  sessions_.erase(remove.session_key);
  publish_snapshot();
}

}  // namespace kelm::orchestrator
