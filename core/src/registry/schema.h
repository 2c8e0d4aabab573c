#pragma once
// The registry.db schema and its upgrades. Called by Registry::open on the
// connection before anyone else can see it.
#include "store/sqlite.h"
#include "util/result.h"

namespace kelm::registry {

// journal_mode WAL, then synchronous NORMAL.
Status apply_pragmas(store::Database& db);
// CREATE TABLE IF NOT EXISTS for sessions, views and view_display.
Status create_tables(store::Database& db);
// The column additions of later versions and the rename of the old session
// type "quick", each run alone; a failure (the column exists already) is
// expected and ignored.
void migrate(store::Database& db);

// The restart reset: sessions that a restart interrupted become paused.
inline constexpr const char* kResetInterruptedSql =
    "UPDATE sessions SET status_word = 'paused', status_text = 'прервано перезапуском kelm' "
    "WHERE status_word IN ('executing','planning','waiting_approval','ready_for_input')";

}  // namespace kelm::registry
