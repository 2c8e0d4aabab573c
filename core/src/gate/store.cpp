/*
 * Keeps each gate as one row that leaves 'pending' at most once. insert creates the row, resolve
 * moves it to 'allowed' or 'denied' with a conditional UPDATE, and the other operations read it
 * back. Each operation holds the lock from its first statement to its last, so an insert and its
 * id lookup, or an update and its row count, cannot be split by another holder. The table must
 * exist before any of them runs.
 */
#include "gate/store.h"

#include <utility>

#include "store/columns.h"
#include "store/core_db.h"
#include "util/json.h"

namespace kelm::gate {

namespace {

// The UNIQUE on tool_use_id is what insert's ON CONFLICT clause relies on, and the CHECK limits
// status to the strings that resolve and decision_of use. The partial index holds pending rows
// only, so it serves list_pending as long as that query keeps the same WHERE condition. IF NOT
// EXISTS leaves an existing table as it is: editing a column here does not alter a database
// already created.
constexpr std::string_view kGatesTable = R"sql(
CREATE TABLE IF NOT EXISTS gates (
  id INTEGER PRIMARY KEY,
  session_key TEXT NOT NULL,
  tool_use_id TEXT NOT NULL UNIQUE,
  tool_name TEXT NOT NULL,
  input_json TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending','allowed','denied')),
  decision_message TEXT DEFAULT NULL,
  resolved_by TEXT DEFAULT NULL,
  requested_at INTEGER NOT NULL,
  resolved_at INTEGER DEFAULT NULL
);
CREATE INDEX IF NOT EXISTS gates_pending ON gates(status) WHERE status = 'pending';
)sql";

constexpr std::string_view kSelectId = "SELECT id FROM gates WHERE tool_use_id = ?1";

// Passes an error on from a Result of one value type to a function returning another. REQUIRES:
// `result` holds an error.
template <typename T>
tl::unexpected<Error> error_of(const Result<T>& result) {
  return tl::unexpected(result.error());
}

// Runs kSelectId; REQUIRES: the caller holds the lock.
Result<std::optional<std::int64_t>> select_id(store::Database& db, std::string_view tool_use_id) {
  auto select = db.cached(kSelectId);
  if (!select) return error_of(select);
  auto row = (*select)->bind(1, tool_use_id).step();
  if (!row) return error_of(row);
  // No matching row is a success with an empty optional, kept apart from a failed read.
  if (!*row) return std::optional<std::int64_t>();
  auto id = store::int_column(**select, 0);
  if (!id) return error_of(id);
  return std::optional<std::int64_t>(*id);
}

}  // namespace

Status SqliteGateStore::create_tables(store::Database& db) { return db.exec(kGatesTable); }

Result<std::shared_ptr<SqliteGateStore>> SqliteGateStore::open(const std::filesystem::path& file) {
  auto db = store::open_core_db(file);
  if (!db) return error_of(db);
  if (auto created = create_tables(*db); !created) return error_of(created);
  return std::make_shared<SqliteGateStore>(std::make_shared<store::LockedDatabase>(std::move(*db)));
}

Result<std::int64_t> SqliteGateStore::insert(const GateRequest& request) {
  auto hold = db_->lock(kGateDbLock);
  auto insert = hold->cached(
      "INSERT INTO gates (session_key, tool_use_id, tool_name, input_json, requested_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(tool_use_id) DO NOTHING");
  if (!insert) return error_of(insert);
  auto ran = (*insert)
                 ->bind(1, request.session_key)
                 .bind(2, request.tool_use_id)
                 .bind(3, request.tool_name)
                 .bind(4, util::json_dump(request.input))
                 .bind(5, request.requested_at)
                 .run();
  if (!ran) return error_of(ran);
  // The id is looked up by tool use because a conflicting insert writes no row and so yields no
  // new row id. If the first insert made row 7, a second one with other input also returns 7, and
  // the row keeps its first input and status.
  auto id = select_id(hold.db(), request.tool_use_id);
  if (!id) return error_of(id);
  // The row was just written or already there, under the same lock hold.
  if (!*id) return fail("gate: no row for tool use " + request.tool_use_id);
  return **id;
}

Result<bool> SqliteGateStore::resolve(std::string_view tool_use_id, const GateDecision& decision,
                                      std::string_view resolver) {
  auto hold = db_->lock(kGateDbLock);
  // The status condition makes the first decision final: a deny that comes after an allow matches
  // no row and leaves message, resolver and time untouched.
  auto update = hold->cached(
      "UPDATE gates SET status = ?1, decision_message = ?2, resolved_by = ?3, "
      "resolved_at = unixepoch() WHERE tool_use_id = ?4 AND status = 'pending'");
  if (!update) return error_of(update);
  // Only parameters 1 and 2 depend on the kind of decision; 3 and 4 are bound below for both. An
  // allow stores NULL as its message.
  if (const auto* deny = std::get_if<Deny>(&decision)) {
    (*update)->bind(1, "denied").bind(2, deny->message);
  } else {
    (*update)->bind(1, "allowed").bind(2, std::nullopt);
  }
  auto ran = (*update)->bind(3, resolver).bind(4, tool_use_id).run();
  if (!ran) return error_of(ran);
  // The count belongs to the connection's latest write, so it has to be read before the lock is
  // let go. As tool_use_id is unique, it is 1 for a gate decided now and 0 otherwise.
  return hold->changes() == 1;
}

Result<std::vector<GateRequest>> SqliteGateStore::list_pending() {
  auto hold = db_->lock(kGateDbLock);
  auto select = hold->cached(
      "SELECT id, session_key, tool_use_id, tool_name, input_json, requested_at "
      "FROM gates WHERE status = 'pending' ORDER BY id");
  if (!select) return error_of(select);
  std::vector<GateRequest> pending;
  for (;;) {
    auto row = (*select)->step();
    if (!row) return error_of(row);
    // The end of the rows is the only successful way out; an error in any row discards those
    // already collected.
    if (!*row) return pending;
    auto request = request_from_row(**select);
    if (!request) return error_of(request);
    pending.push_back(std::move(*request));
  }
}

Result<std::optional<std::int64_t>> SqliteGateStore::id_of(std::string_view tool_use_id) {
  auto hold = db_->lock(kGateDbLock);
  return select_id(hold.db(), tool_use_id);
}

Result<std::optional<GateDecision>> SqliteGateStore::decision_of(std::string_view tool_use_id) {
  auto hold = db_->lock(kGateDbLock);
  auto select = hold->cached("SELECT status, decision_message FROM gates WHERE tool_use_id = ?1");
  if (!select) return error_of(select);
  auto row = (*select)->bind(1, tool_use_id).step();
  if (!row) return error_of(row);
  if (!*row) return std::optional<GateDecision>();
  const std::string status = (*select)->column_text(0);
  if (status == "allowed") return std::optional<GateDecision>(Allow{});
  if (status == "denied") {
    return std::optional<GateDecision>(Deny{(*select)->column_optional_text(1).value_or("")});
  }
  // A row that is still pending ends here and reads the same as a missing one.
  return std::optional<GateDecision>();
}

Result<GateRequest> request_from_row(const store::Statement& row) {
  GateRequest request;
  auto id = store::int_column(row, 0);
  if (!id) return error_of(id);
  request.id = *id;
  // The targets stand in column order: i = 0 fills session_key from column 1 and i = 2 fills
  // tool_name from column 3. Reordering either this array or the SELECT alone would swap fields
  // without an error.
  std::string* texts[] = {&request.session_key, &request.tool_use_id, &request.tool_name};
  for (int i = 0; i < 3; ++i) {
    auto text = store::text_column(row, i + 1);
    if (!text) return error_of(text);
    *texts[i] = std::move(*text);
  }
  auto input = store::text_column(row, 4);
  if (!input) return error_of(input);
  // Falling back to null keeps one unreadable input from failing the whole of list_pending.
  request.input = util::json_parse(*input).value_or(nullptr);
  auto requested_at = store::int_column(row, 5);
  if (!requested_at) return error_of(requested_at);
  request.requested_at = *requested_at;
  return request;
}

}  // namespace kelm::gate
