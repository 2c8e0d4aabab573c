#pragma once
// Snapshot: the engine's published state, replaced whole at each publication
// on the snapshot channel (a util::LatestReader<Snapshot> reads it).
//
// clone_snapshot turns a published value into the form the web UI receives
// as "kelm://snapshot" and snapshot_now returns: run_id, seq, sessions (with
// their status words), pending, waiting, credit, in exactly that key order.
// Pure functions; any thread.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "credit/window.h"
#include "orchestrator/live_session.h"
#include "store/records.h"
#include "util/append_log.h"
#include "util/shared_list.h"

namespace kelm::orchestrator {

using CreditStatus = credit::CreditStatus;

struct Snapshot {
  std::string run_id = store::kDesktopRunId;
  std::uint64_t seq = 0;  // 1 for the loop's first publication
  // Sorted by key, byte order. Shared with the publications before it while
  // no session changed, so a publication does not copy every session.
  util::SharedList<LiveSession> sessions;
  std::vector<store::QuestionRecord> questions;  // requests waiting for the operator
  // The run's decision log: a shared handle and a length, so a publication
  // costs the same however many decisions are stored.
  util::LogView<store::ActionRecord> actions;
  CreditStatus credit;
};

// The entry of exactly `key`, in any state (ended ones included); null when
// the snapshot has none.
const LiveSession* find_entry(const Snapshot& snapshot, std::string_view key);

nlohmann::ordered_json clone_snapshot(const Snapshot& snapshot);
// Compact JSON text of clone_snapshot.
std::string serialize_snapshot(const Snapshot& snapshot);

// One sessions entry of the web form: key, session_id, repo, issue,
// status_word, exit_code, rate_limited, watchdog, started_at.
nlohmann::ordered_json live_session_json(const LiveSession& session);
nlohmann::ordered_json credit_status_json(const CreditStatus& credit);

}  // namespace kelm::orchestrator
