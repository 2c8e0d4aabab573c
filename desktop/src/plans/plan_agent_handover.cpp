/*
 * Closes a plan agent's input and, on request, follows the snapshots until its session shows as
 * ended, sending a stop order if that takes too long. Orders go out through the handover's sender,
 * while the end is seen only in the snapshots, so a successful send alone does not prove that the
 * agent is gone.
 */
#include "plans/plan_agent_handover.h"

#include "plans/tool_result_wait.h"

namespace kelm::desktop {

namespace {

// The snapshot wait takes no stop token, so this caps each wait and a stop request is noticed
// without a new snapshot.
constexpr auto kStopPoll = std::chrono::milliseconds(200);

// Waits until the snapshot shows `key` ended; false at `deadline`, when the
// channel closed or `stop` was asked.
bool wait_until_ended(util::LatestReader<orchestrator::Snapshot>& snapshots, const std::string& key,
                      std::chrono::steady_clock::time_point deadline, const std::stop_token& stop) {
  for (;;) {
    // Checked before the deadline, so a session that has already ended gives true even when time
    // is up.
    const auto snapshot = snapshots.latest();
    if (snapshot && session_has_ended(*snapshot, key)) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline || stop.stop_requested()) return false;
    // With 50 ms left this waits 50 ms, not 200.
    const auto status = snapshots.wait_changed_until(std::min(deadline, now + kStopPoll));
    if (status == util::WaitStatus::kClosed) return false;
  }
}

}  // namespace

bool session_has_ended(const orchestrator::Snapshot& snapshot, const std::string& key) {
  const orchestrator::LiveSession* entry = orchestrator::find_entry(snapshot, key);
  // A key that was never live also counts as ended.
  if (entry == nullptr) return true;
  return entry->state == orchestrator::LiveSessionState::kDone ||
         entry->state == orchestrator::LiveSessionState::kFailed;
}

bool end_plan_agent(PlanAgentHandover& handover, const std::string& id,
                    const std::string& tool_use_id, bool wait_for_end,
                    const std::stop_token& stop) {
  (void)wait_for_tool_result(*handover.run_store, id, tool_use_id, handover.result_limit, stop);
  // The result wait's outcome is dropped: after a timeout the input is closed all the same.
  if (stop.stop_requested()) return false;
  if (!handover.orders.send(orchestrator::order::EndInput{id})) return false;
  if (!wait_for_end) return true;
  const auto deadline = std::chrono::steady_clock::now() + handover.end_limit;
  if (wait_until_ended(handover.snapshots, id, deadline, stop)) return true;
  // A stop request leaves the agent without a Stop order; a passed deadline or closed channel goes
  // on to send one.
  if (stop.stop_requested()) return false;
  // It did not end by itself: stopped, it may lose its last turn.
  if (!handover.orders.send(orchestrator::order::Stop{id})) return false;
  // Needs a fresh deadline: the spent one would allow just a single look at the snapshot.
  return wait_until_ended(handover.snapshots, id,
                          std::chrono::steady_clock::now() + std::chrono::seconds(10), stop);
}

}  // namespace kelm::desktop
