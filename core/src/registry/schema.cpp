/*
 * Brings a registry.db connection to the state the registry expects, in three steps that must run
 * in order: connection settings, tables, then upgrades of older files. The table text holds the
 * newest shape, so a new file gains nothing from the migrations, while an old table keeps its
 * shape until they add the missing columns. Only the first two steps report errors.
 */
#include "registry/schema.h"

#include <array>

namespace kelm::registry {

namespace {

// The sessions defaults match SessionRecord's initialisers. A later column belongs both here and
// in kMigrations, and needs a non-null default there, since SQLite refuses to add a NOT NULL
// column without one.
constexpr const char* kCreateTables = R"sql(
CREATE TABLE IF NOT EXISTS sessions (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL DEFAULT '',
  kind TEXT NOT NULL DEFAULT 'Issue',
  key TEXT NOT NULL DEFAULT '',
  repos TEXT NOT NULL DEFAULT '',
  autonomy TEXT NOT NULL DEFAULT 'safe',
  model TEXT NOT NULL DEFAULT 'opus',
  phase TEXT NOT NULL DEFAULT 'plan',
  status_word TEXT NOT NULL DEFAULT 'draft',
  prev_status_word TEXT NOT NULL DEFAULT '',
  status_text TEXT NOT NULL DEFAULT '',
  claude_session_id TEXT NOT NULL DEFAULT '',
  tab TEXT NOT NULL DEFAULT 'drafts',
  created_at INTEGER NOT NULL DEFAULT 0,
  last_activity INTEGER NOT NULL DEFAULT 0,
  labels TEXT NOT NULL DEFAULT '',
  project_name TEXT NOT NULL DEFAULT '',
  initiative TEXT NOT NULL DEFAULT '',
  linear_state TEXT NOT NULL DEFAULT '',
  priority INTEGER NOT NULL DEFAULT 0,
  workdir TEXT NOT NULL DEFAULT '',
  session_type TEXT NOT NULL DEFAULT 'task'
);
CREATE TABLE IF NOT EXISTS views (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  filters TEXT NOT NULL DEFAULT '[]',
  position INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS view_display (
  view_id TEXT PRIMARY KEY,
  config TEXT NOT NULL DEFAULT ''
);
)sql";

// Order matters: on an old file each adds its column at the end of the table.
constexpr std::array<const char*, 9> kMigrations = {
    "ALTER TABLE sessions ADD COLUMN claude_session_id TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE sessions ADD COLUMN labels TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE sessions ADD COLUMN project_name TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE sessions ADD COLUMN initiative TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE sessions ADD COLUMN linear_state TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE sessions ADD COLUMN priority INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE sessions ADD COLUMN workdir TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE sessions ADD COLUMN session_type TEXT NOT NULL DEFAULT 'task'",
    "UPDATE sessions SET session_type='regular' WHERE session_type='quick'",
};

}  // namespace

Status apply_pragmas(store::Database& db) {
  // Another connection's write (another program, a checkpoint) makes a
  // statement wait, as on core.db, instead of failing with "database is locked".
  if (auto done = db.exec("PRAGMA busy_timeout=5000"); !done) return done;
  if (auto done = db.exec("PRAGMA journal_mode=WAL"); !done) return done;
  // Under WAL this syncs at checkpoints rather than at each commit: a power loss may lose the
  // latest commits but does not corrupt the file.
  return db.exec("PRAGMA synchronous=NORMAL");
}

Status create_tables(store::Database& db) { return db.exec(kCreateTables); }

// Runs at each open, so an added statement must bear repeating, as the UPDATE does once no 'quick'
// row is left.
void migrate(store::Database& db) {
  for (const char* statement : kMigrations) {
    (void)db.exec(statement);
  }
}

}  // namespace kelm::registry
