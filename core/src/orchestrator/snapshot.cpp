/*
 * Turns a published Snapshot into the JSON for the web UI. clone_snapshot builds the whole
 * document, using live_session_json for the sessions and credit_status_json for the credit part,
 * and serialize_snapshot makes text of it. ordered_json keeps keys in the order they are inserted,
 * so the order of the assignments is part of the output. The decision log in actions is not
 * written.
 */
#include "orchestrator/snapshot.h"

#include "util/json.h"

namespace kelm::orchestrator {

namespace {

// Writes null for a missing value, so the key is present either way. The test is for presence, not
// truth: an exit code of 0 comes out as 0.
template <typename T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// The result points into the snapshot and is valid no longer than it.
const LiveSession* find_entry(const Snapshot& snapshot, std::string_view key) {
  for (const auto& session : snapshot.sessions) {
    if (session.key == key) return &session;
  }
  return nullptr;
}

nlohmann::ordered_json live_session_json(const LiveSession& session) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["key"] = session.key;
  out["session_id"] = optional_json(session.session_id);
  out["repo"] = session.repo;
  out["issue"] = session.issue;
  out["status_word"] = std::string(status_word(session.state));
  out["exit_code"] = optional_json(session.exit_code);
  out["rate_limited"] = session.rate_limited;
  out["watchdog"] = session.watchdog;
  out["started_at"] = optional_json(session.started_at);
  return out;
}

nlohmann::ordered_json credit_status_json(const CreditStatus& credit) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["used"] = credit.used;
  out["total"] = credit.total;
  out["limited"] = credit.limited;
  out["limited_until"] = optional_json(credit.limited_until);
  out["reset_hint"] = optional_json(credit.reset_hint);
  return out;
}

nlohmann::ordered_json clone_snapshot(const Snapshot& snapshot) {
  nlohmann::ordered_json sessions = nlohmann::ordered_json::array();
  std::uint64_t waiting = 0;
  for (const auto& session : snapshot.sessions) {
    // Counts sessions, not requests: two questions from one waiting session give two pending
    // entries but a waiting of 1.
    if (status_word(session.state) == "waiting_approval") ++waiting;
    sessions.push_back(live_session_json(session));
  }
  nlohmann::ordered_json pending = nlohmann::ordered_json::array();
  for (const auto& question : snapshot.questions) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["request_id"] = question.request_id;
    entry["session_key"] = question.repo;
    entry["prompt"] = question.prompt;
    entry["seq"] = question.seq;
    pending.push_back(std::move(entry));
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["run_id"] = snapshot.run_id;
  out["seq"] = snapshot.seq;
  out["sessions"] = std::move(sessions);
  out["pending"] = std::move(pending);
  out["waiting"] = waiting;
  out["credit"] = credit_status_json(snapshot.credit);
  return out;
}

std::string serialize_snapshot(const Snapshot& snapshot) {
  return util::json_dump(clone_snapshot(snapshot));
}

}  // namespace kelm::orchestrator
