/*
 * Looks up one gate's status by tool use id straight on the locked connection, without needing a
 * GateStore, and turns it into an Allow, a Deny or nothing.
 */
#include "gate/stored_decision.h"

#include "gate/store.h"

namespace kelm::gate {

Result<std::optional<GateDecision>> stored_decision(store::LockedDatabase& db,
                                                    std::string_view tool_use_id) {
  // Declared before `select`, so the statement is destroyed while the lock is still held.
  auto hold = db.lock(kGateDbLock);
  auto select = hold->prepare("SELECT status, decision_message FROM gates WHERE tool_use_id = ?1");
  if (!select) return tl::unexpected(select.error());
  auto row = select->bind(1, tool_use_id).step();
  if (!row) return tl::unexpected(row.error());
  if (!*row) return std::optional<GateDecision>();
  const std::string status = select->column_text(0);
  if (status == "allowed") return std::optional<GateDecision>(Allow{});
  // A denied row with a NULL message gives a Deny with an empty text.
  if (status == "denied") {
    return std::optional<GateDecision>(Deny{select->column_optional_text(1).value_or("")});
  }
  return std::optional<GateDecision>();
}

}  // namespace kelm::gate
