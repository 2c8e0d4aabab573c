#pragma once
// Ending a plan session's own agent once the operator allowed its
// ExitPlanMode, so that its conversation can be resumed.
//
// An agent saves its conversation only as it goes, and killed mid-turn it may
// have saved nothing at all; a later `--resume` then finds no conversation.
// So the agent is not killed: once it has stored the tool's result (the allow
// reached it), its input is closed, it finishes its turn, saves and exits by
// itself. One that does not end in time is stopped after all.
//
// Blocks; run it on a task of its own, never on the GUI thread.
#include <chrono>
#include <stop_token>
#include <string>

#include "orchestrator/messages.h"
#include "orchestrator/snapshot.h"
#include "store/run_store.h"
#include "util/latest_value.h"

namespace kelm::desktop {

struct PlanAgentHandover {
  orchestrator::OrderSender orders;
  util::LatestReader<orchestrator::Snapshot> snapshots;
  std::shared_ptr<store::RunStore> run_store;
  // How long the agent may take to store the tool's result, and then to end.
  std::chrono::milliseconds result_limit{5000};
  std::chrono::milliseconds end_limit{60000};
};

// Whether the snapshot shows the session `key` ended (or not live at all).
bool session_has_ended(const orchestrator::Snapshot& snapshot, const std::string& key);

// Ends the agent of session `id` as above. With `wait_for_end` it returns
// only once the session's entry has ended (or was stopped at end_limit);
// false when the order queue or the snapshot channel closed, or `stop` was
// asked.
bool end_plan_agent(PlanAgentHandover& handover, const std::string& id,
                    const std::string& tool_use_id, bool wait_for_end, const std::stop_token& stop);

}  // namespace kelm::desktop
