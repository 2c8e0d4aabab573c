/*
 * Moves a session into and out of the archived tab, each way with one UPDATE run under the
 * registry's lock. The WHERE clause tests the current tab, so archiving twice does not overwrite
 * the saved status word with 'archived', and restoring a session that is not archived changes
 * nothing.
 */
#include "registry/registry.h"
#include "store/statements.h"

namespace kelm::registry {

namespace {

// Every SET expression reads the row's old values, so prev_status_word and
// status_word swap in one statement.
constexpr std::string_view kArchive =
    "UPDATE sessions SET prev_status_word = status_word, status_word = 'archived', "
    "tab = 'archived', last_activity = ?2 WHERE id = ?1 AND tab IS NOT 'archived'";

// A row that saved 'executing' returns to sessions as 'executing'; a plan-phase row that saved
// 'draft' returns to drafts.
constexpr std::string_view kRestore =
    "UPDATE sessions SET "
    "tab = CASE WHEN phase = 'plan' AND prev_status_word = 'draft' THEN 'drafts' "
    "ELSE 'sessions' END, "
    "status_word = CASE WHEN prev_status_word = '' THEN 'paused' ELSE prev_status_word END, "
    "prev_status_word = '', last_activity = ?2 WHERE id = ?1 AND tab = 'archived'";

}  // namespace

Status Registry::archive_session(std::string_view id) {
  const int64_t now = now_secs();
  return with_db(
      [&](store::Database& db) -> Status { return store::run_bound(db, kArchive, id, now); });
}

Status Registry::restore_session(std::string_view id) {
  const int64_t now = now_secs();
  return with_db(
      [&](store::Database& db) -> Status { return store::run_bound(db, kRestore, id, now); });
}

}  // namespace kelm::registry
