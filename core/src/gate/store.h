#pragma once
// The gates table of core.db: one row per tool use that waited for, or was
// decided by, the approval policy. GateStore is what the gate hub and the
// engine loop hold (as std::shared_ptr<GateStore>); SqliteGateStore is its
// implementation on the one shared core.db connection.
//
// Every operation takes "gate db lock" for its whole duration and returns its
// value or SQLite's error text unchanged. A lock whose earlier holder failed
// stops the process with "gate db lock". Any thread may call any operation.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gate/decision.h"
#include "gate/request.h"
#include "store/locked_database.h"
#include "util/result.h"

namespace kelm::gate {

inline constexpr std::string_view kGateDbLock = "gate db lock";

class GateStore {
 public:
  virtual ~GateStore() = default;

  // Records a pending gate and returns its id. A second insert with the same
  // tool_use_id changes nothing and returns the first row's id.
  virtual Result<std::int64_t> insert(const GateRequest& request) = 0;
  // Marks a pending gate allowed or denied by `resolver` ("auto", "operator"
  // or "deleted"). True when it was pending; false for a gate already decided
  // or a tool_use_id no gate carries, which then stays unchanged.
  virtual Result<bool> resolve(std::string_view tool_use_id, const GateDecision& decision,
                               std::string_view resolver) = 0;
  // The pending gates in ascending id order.
  virtual Result<std::vector<GateRequest>> list_pending() = 0;
  // The id of the gate of a tool use, none when there is no such gate.
  virtual Result<std::optional<std::int64_t>> id_of(std::string_view tool_use_id) = 0;
  // The decision of a gate that is no longer pending, so that an agent asking
  // again about a tool use that was already decided gets that decision
  // instead of waiting for one that can never come. None while the gate is
  // pending or when no gate carries the tool use id. An allow reads back
  // without a replacement input (none is stored).
  virtual Result<std::optional<GateDecision>> decision_of(std::string_view tool_use_id) = 0;
};

class SqliteGateStore final : public GateStore {
 public:
  // Creates the gates table and its index of pending rows if missing.
  // Not locked: for a connection not yet shared (start-up runs it first).
  static Status create_tables(store::Database& db);

  // Start-up's first step on core.db: opens the file with its pragmas, creates
  // the gates table and wraps the connection as the one shared core.db
  // connection (connection() hands it to the RunStore).
  static Result<std::shared_ptr<SqliteGateStore>> open(const std::filesystem::path& file);

  // REQUIRES: db is not null and create_tables has run on it.
  explicit SqliteGateStore(std::shared_ptr<store::LockedDatabase> db) : db_(std::move(db)) {}

  Result<std::int64_t> insert(const GateRequest& request) override;
  Result<bool> resolve(std::string_view tool_use_id, const GateDecision& decision,
                       std::string_view resolver) override;
  Result<std::vector<GateRequest>> list_pending() override;
  Result<std::optional<std::int64_t>> id_of(std::string_view tool_use_id) override;
  Result<std::optional<GateDecision>> decision_of(std::string_view tool_use_id) override;

  const std::shared_ptr<store::LockedDatabase>& connection() const { return db_; }

 private:
  std::shared_ptr<store::LockedDatabase> db_;
};

// Reads a row of "SELECT id, session_key, tool_use_id, tool_name, input_json,
// requested_at ...". An input_json that is not JSON reads as null.
Result<GateRequest> request_from_row(const store::Statement& row);

}  // namespace kelm::gate
