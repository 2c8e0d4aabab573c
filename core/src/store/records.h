#pragma once
// The rows of the run tables of core.db as the engine and its readers see
// them. Plain values; fields in the order of their tables.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kelm::store {

// The run id of every row the desktop application writes.
inline constexpr const char* kDesktopRunId = "desktop";

// One repository's agent session of a run (table tabs).
struct TabRecord {
  std::string repo;
  std::string product;
  std::string session_id;
  std::string issue;
  std::string state;  // queued, starting, running, idle, waiting_gate, done, failed
  std::string plan_hash;
  std::int64_t last_seq = 0;
  std::string updated_at;  // unix seconds as decimal text

  bool operator==(const TabRecord&) const = default;
};

// One decided request of a run (table actions).
struct ActionRecord {
  std::string at;  // unix seconds as decimal text
  std::string repo;
  std::string issue;
  std::string request_id;
  std::string decision;  // "allow" or "deny"
  std::string why;
  std::string auto_;  // "auto" or "operator" (column auto)

  bool operator==(const ActionRecord&) const = default;
};

// A request waiting for the operator (table pending_questions).
struct QuestionRecord {
  std::string request_id;
  std::string repo;  // the session key of the session that asked
  std::string issue;
  std::string prompt;
  std::string why;
  std::int64_t seq = 0;

  bool operator==(const QuestionRecord&) const = default;
};

// Everything load_run reads for one run id.
struct RunState {
  std::string target;
  std::string auto_;
  std::int64_t cursor = 0;
  std::vector<TabRecord> tabs;
  std::vector<ActionRecord> actions;
  std::vector<QuestionRecord> questions;
};

// A stored stream event as read back: the event is the stored JSON text.
struct StreamEventRow {
  std::int64_t seq = 0;
  std::string session_key;
  std::string event;

  bool operator==(const StreamEventRow&) const = default;
};

// An event to be stored: its session key and its compact JSON text.
struct NewStreamEvent {
  std::string session_key;
  std::string event;
};

// A stored stream event with its event parsed.
struct StreamEventRecord {
  std::int64_t seq = 0;
  std::string session_key;
  nlohmann::json event;
};

}  // namespace kelm::store
