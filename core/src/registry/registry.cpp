/*
 * Reads and writes sessions, saved views and their display configs through one SQLite connection.
 * The factory prepares the schema while no one else can reach that connection, then hands it to
 * the registry. From there operations bind their values to statements inside with_db, and reads
 * build their records before the lock is released. Timestamps come from the injected clock and are
 * taken before the lock. Database failures come back as Result or Status values.
 */
#include "registry/registry.h"

#include <unistd.h>

#include <utility>

#include "registry/schema.h"
#include "registry/session_id.h"
#include "registry/session_row.h"
#include "store/statements.h"

namespace kelm::registry {

namespace {

using store::run_bound;

// The column list, the placeholders and the bind order in upsert_session must agree. That order is
// not the table's: tab is ?12 and claude_session_id is ?15. A new column has to be added to the
// list, to VALUES, to the DO UPDATE part and to the bound values.
constexpr const char* kUpsertSession =
    "INSERT INTO sessions (id, title, kind, key, repos, autonomy, model, phase, status_word, "
    "prev_status_word, status_text, tab, created_at, last_activity, claude_session_id, labels, "
    "project_name, initiative, linear_state, priority, workdir, session_type) "
    "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22) "
    "ON CONFLICT(id) DO UPDATE SET title=excluded.title, kind=excluded.kind, key=excluded.key, "
    "repos=excluded.repos, autonomy=excluded.autonomy, model=excluded.model, "
    "phase=excluded.phase, status_word=excluded.status_word, "
    "prev_status_word=excluded.prev_status_word, status_text=excluded.status_text, "
    "tab=excluded.tab, created_at=excluded.created_at, last_activity=excluded.last_activity, "
    "claude_session_id=excluded.claude_session_id, labels=excluded.labels, "
    "project_name=excluded.project_name, initiative=excluded.initiative, "
    "linear_state=excluded.linear_state, priority=excluded.priority, workdir=excluded.workdir, "
    "session_type=excluded.session_type";

}  // namespace

// Calling an empty std::function throws std::bad_function_call, so an empty clock is replaced here
// and the rest of the class can call clock_ without a test.
Registry::Registry(store::Database db, WallClock clock)
    : clock_(clock ? std::move(clock) : WallClock(&std::chrono::system_clock::now)),
      db_(std::move(db)) {}

Result<std::unique_ptr<Registry>> Registry::open(const std::filesystem::path& file,
                                                 WallClock clock) {
  // The steps depend on each other: the migrations alter the sessions table, so it must exist
  // first, and the reset needs the finished registry because it goes through the lock.
  auto db = store::Database::open(file);
  if (!db) return tl::unexpected(db.error());
  if (auto done = apply_pragmas(*db); !done) return tl::unexpected(done.error());
  if (auto done = create_tables(*db); !done) return tl::unexpected(done.error());
  // On a new file the columns exist already and the additions fail without effect. On an old one
  // they supply what CREATE TABLE IF NOT EXISTS left out.
  migrate(*db);
  // The constructor is private, which std::make_unique cannot reach. `db` is moved from here on
  // and must not be used again.
  std::unique_ptr<Registry> registry(new Registry(std::move(*db), std::move(clock)));
  (void)registry->reset_interrupted();
  return registry;
}

// Runs without the database lock: clock_ never changes, so the clock itself only has to bear calls
// from several threads.
int64_t Registry::now_secs() const { return unix_secs(clock_()); }

Result<std::vector<SessionRecord>> Registry::list_sessions() {
  return with_db([](store::Database& db) -> Result<std::vector<SessionRecord>> {
    // SELECT * works whatever order the migrations left the columns in, because session_from_row
    // finds them by name.
    auto cached = db.cached("SELECT * FROM sessions ORDER BY last_activity DESC, created_at DESC");
    if (!cached) return tl::unexpected(cached.error());
    std::vector<SessionRecord> records;
    if (auto read = store::read_all(**cached, records, session_from_row); !read) {
      return tl::unexpected(read.error());
    }
    return records;
  });
}

// There are three outcomes: an error when the query or the row conversion fails, an empty optional
// when no row has the id, and otherwise the record. One step is enough because id is the primary
// key.
Result<std::optional<SessionRecord>> Registry::get_session(std::string_view id) {
  return with_db([&](store::Database& db) -> Result<std::optional<SessionRecord>> {
    auto cached = db.cached("SELECT * FROM sessions WHERE id = ?1");
    if (!cached) return tl::unexpected(cached.error());
    store::Statement& statement = **cached;
    statement.bind(1, id);
    auto row = statement.step();
    if (!row) return tl::unexpected(row.error());
    if (!*row) return std::optional<SessionRecord>();
    auto record = session_from_row(statement);
    if (!record) return tl::unexpected(record.error());
    return std::optional<SessionRecord>(std::move(*record));
  });
}

Result<SessionRecord> Registry::create_session(std::string_view title, std::string_view kind,
                                               std::string_view key,
                                               const std::vector<std::string>& repos,
                                               std::string_view workdir,
                                               std::string_view session_type) {
  // One reading serves the id, created_at and last_activity, so the three agree.
  const int64_t now = now_secs();
  // A second reading: its nanoseconds tell apart sessions made in one second.
  const int64_t nanos = subsec_nanos(clock_());
  // Fields not set below keep the record's initialisers, which puts the session in the drafts tab
  // with phase "plan" and status "draft".
  SessionRecord record;
  record.id = format_session_id(now, nanos, static_cast<int64_t>(::getpid()));
  record.title = title;
  record.kind = kind;
  record.key = key;
  record.repos = repos;
  record.workdir = workdir;
  record.session_type = session_type.empty() ? std::string("task") : std::string(session_type);
  record.created_at = now;
  record.last_activity = now;
  record.status_text = "черновик плана";
  // The caller gets the record, and with it the new id, only once the row is stored.
  if (auto stored = upsert_session(record); !stored) return tl::unexpected(stored.error());
  return record;
}

// Lists and the tab are turned into their stored text before the lock is taken: repos {"a", "b"}
// is written as "a,b".
Status Registry::upsert_session(const SessionRecord& r) {
  const std::string repos = join_list(r.repos);
  const std::string labels = join_list(r.labels);
  const std::string_view tab = tab_word(r.tab);
  return with_db([&](store::Database& db) {
    return run_bound(db, kUpsertSession, r.id, r.title, r.kind, r.key, repos, r.autonomy, r.model,
                     r.phase, r.status_word, r.prev_status_word, r.status_text, tab, r.created_at,
                     r.last_activity, r.claude_session_id, labels, r.project_name, r.initiative,
                     r.linear_state, r.priority, r.workdir, r.session_type);
  });
}

// Leaves prev_status_word alone; that column holds the word saved by archiving.
Status Registry::set_status(std::string_view id, std::string_view status_word,
                            std::string_view status_text) {
  const int64_t now = now_secs();
  return with_db([&](store::Database& db) {
    return run_bound(db,
                     "UPDATE sessions SET status_word = ?2, status_text = ?3, last_activity = ?4 "
                     "WHERE id = ?1",
                     id, status_word, status_text, now);
  });
}

// The phase matters later: restore sends only plan-phase rows to drafts, so a session archived
// after this call comes back in the sessions tab. The status word is also one that
// reset_interrupted turns into "paused" at the next open.
Status Registry::mark_executing(std::string_view id) {
  const int64_t now = now_secs();
  return with_db([&](store::Database& db) {
    return run_bound(db,
                     "UPDATE sessions SET tab = 'sessions', phase = 'exec', "
                     "status_word = 'executing', status_text = 'исполнение', last_activity = ?2 "
                     "WHERE id = ?1",
                     id, now);
  });
}

// Does not stamp last_activity, and neither do the title, target, issue and claude_session_id
// setters, so these edits do not move a session in list_sessions.
Status Registry::set_autonomy(std::string_view id, std::string_view autonomy) {
  return with_db([&](store::Database& db) {
    return run_bound(db, "UPDATE sessions SET autonomy = ?2 WHERE id = ?1", id, autonomy);
  });
}

Status Registry::set_title(std::string_view id, std::string_view title) {
  return with_db([&](store::Database& db) {
    return run_bound(db, "UPDATE sessions SET title = ?2 WHERE id = ?1", id, title);
  });
}

Status Registry::set_target(std::string_view id, std::string_view key, std::string_view kind) {
  return with_db([&](store::Database& db) {
    return run_bound(db, "UPDATE sessions SET key = ?2, kind = ?3 WHERE id = ?1", id, key, kind);
  });
}

// Replaces all five values together: an empty list or string clears its column, so a caller
// changing one value must pass the others again.
Status Registry::set_issue_meta(std::string_view id, const std::vector<std::string>& labels,
                                std::string_view project_name, std::string_view initiative,
                                std::string_view linear_state, int64_t priority) {
  const std::string joined = join_list(labels);
  return with_db([&](store::Database& db) {
    return run_bound(db,
                     "UPDATE sessions SET labels = ?2, project_name = ?3, initiative = ?4, "
                     "linear_state = ?5, priority = ?6 WHERE id = ?1",
                     id, joined, project_name, initiative, linear_state, priority);
  });
}

// Passing the stored id again matches no row and still succeeds. The != test relies on the column
// being NOT NULL, as a comparison with NULL is never true in SQL.
Status Registry::set_claude_session_id(std::string_view id, std::string_view claude_session_id) {
  return with_db([&](store::Database& db) {
    return run_bound(db,
                     "UPDATE sessions SET claude_session_id = ?2 "
                     "WHERE id = ?1 AND claude_session_id != ?2",
                     id, claude_session_id);
  });
}

Status Registry::delete_session(std::string_view id) {
  return with_db(
      [&](store::Database& db) { return run_bound(db, "DELETE FROM sessions WHERE id = ?1", id); });
}

// Belongs to startup: it cannot tell a session cut off by a restart from one running now, and
// would mark both as paused.
Status Registry::reset_interrupted() {
  return with_db([](store::Database& db) { return db.exec(kResetInterruptedSql); });
}

Result<std::vector<ViewDef>> Registry::list_views() {
  return with_db([](store::Database& db) -> Result<std::vector<ViewDef>> {
    auto cached = db.cached(
        "SELECT id, name, description, filters, position FROM views ORDER BY position, name");
    if (!cached) return tl::unexpected(cached.error());
    std::vector<ViewDef> views;
    // Columns are read by position, 0 to 4 as the SELECT lists them, so the two must change
    // together.
    const auto view_from_row = [](const store::Statement& row) -> Result<ViewDef> {
      return ViewDef{row.column_text(0), row.column_text(1), row.column_text(2), row.column_text(3),
                     row.column_int(4)};
    };
    if (auto read = store::read_all(**cached, views, view_from_row); !read) {
      return tl::unexpected(read.error());
    }
    return views;
  });
}

// The display config lives in its own table, so overwriting a view keeps it.
Status Registry::save_view(const ViewDef& view) {
  return with_db([&](store::Database& db) {
    return run_bound(db,
                     "INSERT INTO views (id, name, description, filters, position) "
                     "VALUES (?1,?2,?3,?4,?5) ON CONFLICT(id) DO UPDATE SET name=excluded.name, "
                     "description=excluded.description, filters=excluded.filters, "
                     "position=excluded.position",
                     view.id, view.name, view.description, view.filters, view.position);
  });
}

// Both deletes run under one hold of the lock, so no other operation of this registry comes
// between them. If the first fails, the config is not touched.
Status Registry::delete_view(std::string_view id) {
  return with_db([&](store::Database& db) -> Status {
    if (auto done = run_bound(db, "DELETE FROM views WHERE id = ?1", id); !done) return done;
    return run_bound(db, "DELETE FROM view_display WHERE view_id = ?1", id);
  });
}

// An empty optional means that no config was saved; a config saved as empty text comes back as an
// empty string.
Result<std::optional<std::string>> Registry::get_view_display(std::string_view view_id) {
  return with_db([&](store::Database& db) -> Result<std::optional<std::string>> {
    auto cached = db.cached("SELECT config FROM view_display WHERE view_id = ?1");
    if (!cached) return tl::unexpected(cached.error());
    store::Statement& statement = **cached;
    statement.bind(1, view_id);
    auto row = statement.step();
    if (!row) return tl::unexpected(row.error());
    if (!*row) return std::optional<std::string>();
    return std::optional<std::string>(statement.column_text(0));
  });
}

// The schema has no foreign key on view_id, so a config can be stored before its view is.
Status Registry::save_view_display(std::string_view view_id, std::string_view config) {
  return with_db([&](store::Database& db) {
    return run_bound(db,
                     "INSERT INTO view_display (view_id, config) VALUES (?1, ?2) "
                     "ON CONFLICT(view_id) DO UPDATE SET config=excluded.config",
                     view_id, config);
  });
}

}  // namespace kelm::registry
