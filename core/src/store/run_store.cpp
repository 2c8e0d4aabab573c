/*
 * Keeps runs, their tabs, decided actions, open questions and stream events in SQLite, all through
 * one shared connection. Each method takes the connection's mutex under kRunDbLock, prepares its
 * SQL, binds the values and returns either the result or the first error met. The mutex is not
 * recursive, so a method here must not call another one while its hold lives. Writes that need
 * more than one statement run in a Transaction declared after the hold, so a rollback finishes
 * before the mutex is released. Rows come back through the *_from_row readers, which rely on the
 * column order of the SELECT lists.
 */
#include "store/run_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "store/columns.h"
#include "store/statements.h"

namespace kelm::store {

namespace {

// The primary keys carry the upsert rules: one tab per repo and one open question per request id
// within a run. An action has only its row id, so the same request may be recorded several times.
// AUTOINCREMENT keeps seq from being handed out again after its row is deleted, so a reader that
// remembers a seq never meets a different event under it. IF NOT EXISTS leaves an existing table
// as it is, so a column added to this text does not reach a file that already has the table.
constexpr std::string_view kRunTables = R"sql(
CREATE TABLE IF NOT EXISTS runs (
  run_id TEXT PRIMARY KEY,
  target TEXT NOT NULL DEFAULT '',
  auto TEXT NOT NULL DEFAULT '',
  cursor INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER DEFAULT NULL
);
CREATE TABLE IF NOT EXISTS tabs (
  run_id TEXT NOT NULL,
  repo TEXT NOT NULL,
  product TEXT NOT NULL DEFAULT '',
  session_id TEXT NOT NULL DEFAULT '',
  issue TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL DEFAULT '',
  plan_hash TEXT NOT NULL DEFAULT '',
  last_seq INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (run_id, repo)
);
CREATE TABLE IF NOT EXISTS actions (
  id INTEGER PRIMARY KEY,
  run_id TEXT NOT NULL,
  at TEXT NOT NULL,
  repo TEXT NOT NULL DEFAULT '',
  issue TEXT NOT NULL DEFAULT '',
  request_id TEXT NOT NULL DEFAULT '',
  decision TEXT NOT NULL,
  why TEXT NOT NULL DEFAULT '',
  auto TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS actions_by_request ON actions(run_id, request_id);
CREATE TABLE IF NOT EXISTS pending_questions (
  run_id TEXT NOT NULL,
  request_id TEXT NOT NULL,
  repo TEXT NOT NULL DEFAULT '',
  issue TEXT NOT NULL DEFAULT '',
  prompt TEXT NOT NULL DEFAULT '',
  why TEXT NOT NULL DEFAULT '',
  seq INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (run_id, request_id)
);
CREATE TABLE IF NOT EXISTS stream_events (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  run_id TEXT NOT NULL,
  session_key TEXT NOT NULL,
  event TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS stream_events_by_session ON stream_events(run_id, session_key, seq);
)sql";

// Carries an error from a Result of one type into a function that returns another: a failed
// Result<std::string> cannot be returned as a Result<TabRecord>, but its bare error can. Call it
// only on a failed result, since it reads error() unchecked.
template <typename T>
tl::unexpected<Error> error_of(const Result<T>& result) {
  return tl::unexpected(result.error());
}

// Rolls the transaction back unless it was committed, so a failed statement
// leaves no half-written change behind.
class Transaction {
 public:
  // Holds a reference only; the connection, and the mutex hold that guards it, must outlive this
  // object.
  explicit Transaction(Database& db) : db_(db) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    // The outcome is dropped because a destructor cannot report it and the caller already has the
    // error that led here. SQLite ends the transaction by itself on some failures, such as a full
    // disk, and then this ROLLBACK merely fails.
    if (open_) (void)db_.exec("ROLLBACK");
  }

  Status begin() {
    // DEFERRED takes no file lock yet; the first statement that reads or writes does. SQLite does
    // not nest BEGIN, so one Transaction at a time may be open on the connection.
    auto begun = db_.exec("BEGIN DEFERRED");
    // A failed BEGIN leaves open_ false, so the destructor does not roll back a transaction that
    // never started.
    open_ = begun.has_value();
    return begun;
  }
  Status commit() {
    auto committed = db_.exec("COMMIT");
    // After a failed COMMIT open_ stays true and the destructor rolls back; otherwise the
    // connection would carry the open transaction into the next caller's work.
    if (committed) open_ = false;
    return committed;
  }

 private:
  Database& db_;
  bool open_ = false;
};

// Expects the column order of the tabs query in load_run: six texts at 0 to 5, last_seq at 6,
// updated_at at 7. Changing that SELECT list means changing this reader too; two swapped text
// columns would raise no error.
Result<TabRecord> tab_from_row(const Statement& row) {
  TabRecord tab;
  std::string* texts[] = {&tab.repo,  &tab.product, &tab.session_id,
                          &tab.issue, &tab.state,   &tab.plan_hash};
  for (int i = 0; i < 6; ++i) {
    auto text = text_column(row, i);
    if (!text) return error_of(text);
    *texts[i] = std::move(*text);
  }
  auto last_seq = int_column(row, 6);
  if (!last_seq) return error_of(last_seq);
  tab.last_seq = *last_seq;
  auto updated_at = text_column(row, 7);
  if (!updated_at) return error_of(updated_at);
  tab.updated_at = std::move(*updated_at);
  return tab;
}

// All seven columns are texts, in the order of the actions query in load_run. The first column of
// a wrong storage class ends the read.
Result<ActionRecord> action_from_row(const Statement& row) {
  ActionRecord action;
  std::string* texts[] = {&action.at,       &action.repo, &action.issue, &action.request_id,
                          &action.decision, &action.why,  &action.auto_};
  for (int i = 0; i < 7; ++i) {
    auto text = text_column(row, i);
    if (!text) return error_of(text);
    *texts[i] = std::move(*text);
  }
  return action;
}

// Follows the questions query in load_run: five texts at 0 to 4, then seq at 5.
Result<QuestionRecord> question_from_row(const Statement& row) {
  QuestionRecord question;
  std::string* texts[] = {&question.request_id, &question.repo, &question.issue, &question.prompt,
                          &question.why};
  for (int i = 0; i < 5; ++i) {
    auto text = text_column(row, i);
    if (!text) return error_of(text);
    *texts[i] = std::move(*text);
  }
  auto seq = int_column(row, 5);
  if (!seq) return error_of(seq);
  question.seq = *seq;
  return question;
}

// Shared by the queries that list stream events, so each of them must select seq, session_key,
// event in this order. The event text is passed on unparsed.
Result<StreamEventRow> event_from_row(const Statement& row) {
  auto seq = int_column(row, 0);
  if (!seq) return error_of(seq);
  auto key = text_column(row, 1);
  if (!key) return error_of(key);
  auto event = text_column(row, 2);
  if (!event) return error_of(event);
  return StreamEventRow{*seq, std::move(*key), std::move(*event)};
}

// The sub-session keys "<id>:<anything>" are exactly the texts in the
// half-open byte range ["<id>:", "<id>;") (';' follows ':'), so a plain
// binary comparison finds them. LIKE would fold case and treat '_' and '%'
// in the id as wildcards.
struct SubSessionKeys {
  // For "s-1" the range is "s-1:" up to "s-1;". "s-1:a" lies inside; "s-10" lies below it because
  // '0' sorts before ':'. The bare "s-1" is also outside, which is why the queries match the key
  // itself with a separate equality.
  explicit SubSessionKeys(std::string_view session_id)
      : first(std::string(session_id) + ':'), past(std::string(session_id) + ';') {}
  std::string first;
  std::string past;
};

// Rows per INSERT of a batch: far below SQLite's limit on bound values.
constexpr std::size_t kRowsPerInsert = 256;

// Builds the text for a given row count. ?1 is the run id shared by all rows, and row i takes
// ?(2i+2) and ?(2i+3): two rows give "(?1, ?2, ?3), (?1, ?4, ?5)", and 256 rows end at ?513. rows
// must be at least 1, as VALUES with no row is not valid SQL.
std::string multi_row_insert(std::size_t rows) {
  std::string sql = "INSERT INTO stream_events (run_id, session_key, event) VALUES ";
  for (std::size_t i = 0; i < rows; ++i) {
    sql += fmt::format("{}(?1, ?{}, ?{})", i == 0 ? "" : ", ", 2 * i + 2, 2 * i + 3);
  }
  return sql + " RETURNING seq";
}

}  // namespace

Result<RunStore> RunStore::open(std::shared_ptr<LockedDatabase> db) {
  {
    // The inner block releases the mutex before db is moved into the store; the hold refers to the
    // object that db points to.
    auto hold = db->lock(kRunDbLock);
    if (auto created = hold->exec(kRunTables); !created) return error_of(created);
  }
  return RunStore(std::move(db));
}

// Reads the four tables under a single hold, so no other user of this connection can change one
// between two reads. If any row fails to read, the whole load fails and no partial state is
// returned.
Result<RunState> RunStore::load_run(std::string_view run_id) const {
  auto hold = db_->lock(kRunDbLock);
  RunState state;
  {
    auto run = hold->cached("SELECT target, auto, cursor FROM runs WHERE run_id = ?1");
    if (!run) return error_of(run);
    (*run)->bind(1, run_id);
    auto found = (*run)->step();
    if (!found) return error_of(found);
    // A run id without a row in runs is not an error: target and auto_ stay empty and cursor stays
    // 0, while the tabs, actions and questions are still looked up.
    if (*found) {
      auto target = text_column(**run, 0);
      if (!target) return error_of(target);
      auto auto_word = text_column(**run, 1);
      if (!auto_word) return error_of(auto_word);
      auto cursor = int_column(**run, 2);
      if (!cursor) return error_of(cursor);
      state.target = std::move(*target);
      state.auto_ = std::move(*auto_word);
      state.cursor = *cursor;
    }
  }
  {
    auto tabs = hold->cached(
        "SELECT repo, product, session_id, issue, state, plan_hash, last_seq, updated_at "
        "FROM tabs WHERE run_id = ?1 ORDER BY repo");
    if (!tabs) return error_of(tabs);
    (*tabs)->bind(1, run_id);
    if (auto read = read_all(**tabs, state.tabs, tab_from_row); !read) return error_of(read);
  }
  {
    auto actions = hold->cached(
        "SELECT at, repo, issue, request_id, decision, why, auto "
        "FROM actions WHERE run_id = ?1 ORDER BY id");
    if (!actions) return error_of(actions);
    (*actions)->bind(1, run_id);
    if (auto read = read_all(**actions, state.actions, action_from_row); !read) {
      return error_of(read);
    }
  }
  {
    auto questions = hold->cached(
        "SELECT request_id, repo, issue, prompt, why, seq "
        "FROM pending_questions WHERE run_id = ?1 ORDER BY seq, request_id");
    if (!questions) return error_of(questions);
    (*questions)->bind(1, run_id);
    if (auto read = read_all(**questions, state.questions, question_from_row); !read) {
      return error_of(read);
    }
  }
  return state;
}

// Finds the row by session id first and by repo second. If session "a" is stored under repo "x"
// and arrives with repo "y", the UPDATE moves its row to "y"; going straight to the insert would
// leave the old "x" row beside a new one.
Status RunStore::upsert_tab(std::string_view run_id, const TabRecord& tab) const {
  auto hold = db_->lock(kRunDbLock);
  Transaction transaction(hold.db());
  if (auto begun = transaction.begin(); !begun) return begun;
  bool moved = false;
  // An empty session id identifies no session: it is the column's default and several rows may
  // hold it, so the UPDATE would overwrite them all.
  if (!tab.session_id.empty()) {
    auto update = hold->cached(
        "UPDATE tabs SET repo=?3, product=?4, issue=?5, state=?6, plan_hash=?7, last_seq=?8, "
        "updated_at=?9 WHERE run_id=?1 AND session_id=?2");
    if (!update) return error_of(update);
    (*update)
        ->bind(1, run_id)
        .bind(2, tab.session_id)
        .bind(3, tab.repo)
        .bind(4, tab.product)
        .bind(5, tab.issue)
        .bind(6, tab.state)
        .bind(7, tab.plan_hash)
        .bind(8, tab.last_seq)
        .bind(9, tab.updated_at);
    if (auto ran = (*update)->run(); !ran) return ran;
    // changes() reports on the latest write of the connection, so it has to be read before another
    // statement runs.
    moved = hold->changes() > 0;
  }
  if (!moved) {
    // Reached for an empty or not yet stored session id. A row that already holds this repo takes
    // over the new values, session id included. Note that ?2 is the repo and ?4 the session id
    // here, while the UPDATE has the session id at ?2 and the repo at ?3.
    auto insert = hold->cached(
        "INSERT INTO tabs (run_id, repo, product, session_id, issue, state, plan_hash, last_seq, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT(run_id, repo) DO "
        "UPDATE SET product = excluded.product, session_id = excluded.session_id, issue = "
        "excluded.issue, state = excluded.state, plan_hash = excluded.plan_hash, last_seq = "
        "excluded.last_seq, updated_at = excluded.updated_at");
    if (!insert) return error_of(insert);
    (*insert)
        ->bind(1, run_id)
        .bind(2, tab.repo)
        .bind(3, tab.product)
        .bind(4, tab.session_id)
        .bind(5, tab.issue)
        .bind(6, tab.state)
        .bind(7, tab.plan_hash)
        .bind(8, tab.last_seq)
        .bind(9, tab.updated_at);
    if (auto ran = (*insert)->run(); !ran) return ran;
  }
  return transaction.commit();
}

// Appends without looking for an earlier decision on the same request. SQLite assigns the id, and
// load_run sorts by it to return the actions in the order they were recorded.
Status RunStore::record_action(std::string_view run_id, const ActionRecord& action) const {
  auto hold = db_->lock(kRunDbLock);
  auto insert = hold->cached(
      "INSERT INTO actions (run_id, at, repo, issue, request_id, decision, why, auto) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!insert) return error_of(insert);
  return (*insert)
      ->bind(1, run_id)
      .bind(2, action.at)
      .bind(3, action.repo)
      .bind(4, action.issue)
      .bind(5, action.request_id)
      .bind(6, action.decision)
      .bind(7, action.why)
      .bind(8, action.auto_)
      .run();
}

Result<std::int64_t> RunStore::count_actions(std::string_view run_id,
                                             std::string_view request_id) const {
  auto hold = db_->lock(kRunDbLock);
  auto count = hold->cached("SELECT COUNT(*) FROM actions WHERE run_id = ?1 AND request_id = ?2");
  if (!count) return error_of(count);
  auto row = (*count)->bind(1, run_id).bind(2, request_id).step();
  // Only failure is checked, because COUNT(*) yields one row even when nothing matches; the count
  // is then 0.
  if (!row) return error_of(row);
  return (*count)->column_int(0);
}

// A request id already stored for the run has its row replaced in full. That includes seq, so the
// question may change its place in load_run, which sorts by seq and then by request id.
Status RunStore::upsert_question(std::string_view run_id, const QuestionRecord& question) const {
  auto hold = db_->lock(kRunDbLock);
  auto upsert = hold->cached(
      "INSERT INTO pending_questions (run_id, request_id, repo, issue, prompt, why, seq) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(run_id, request_id) DO UPDATE SET "
      "repo = excluded.repo, issue = excluded.issue, prompt = excluded.prompt, "
      "why = excluded.why, seq = excluded.seq");
  if (!upsert) return error_of(upsert);
  return (*upsert)
      ->bind(1, run_id)
      .bind(2, question.request_id)
      .bind(3, question.repo)
      .bind(4, question.issue)
      .bind(5, question.prompt)
      .bind(6, question.why)
      .bind(7, question.seq)
      .run();
}

// Deleting a request id that is not stored matches no row, which SQLite does not treat as an
// error.
Status RunStore::delete_question(std::string_view run_id, std::string_view request_id) const {
  auto hold = db_->lock(kRunDbLock);
  auto remove = hold->cached("DELETE FROM pending_questions WHERE run_id = ?1 AND request_id = ?2");
  if (!remove) return error_of(remove);
  return (*remove)->bind(1, run_id).bind(2, request_id).run();
}

Result<std::int64_t> RunStore::append_stream_event(std::string_view run_id,
                                                   std::string_view session_key,
                                                   std::string_view event) const {
  auto hold = db_->lock(kRunDbLock);
  auto insert =
      hold->cached("INSERT INTO stream_events (run_id, session_key, event) VALUES (?1, ?2, ?3)");
  if (!insert) return error_of(insert);
  if (auto ran = (*insert)->bind(1, run_id).bind(2, session_key).bind(3, event).run(); !ran) {
    return error_of(ran);
  }
  // seq is the table's rowid, so this is the new event's seq. The value belongs to the connection,
  // not to the statement; it is right only because the hold still keeps other inserts out.
  return hold->last_insert_rowid();
}

// Stores all events or none: a failure in a later batch also rolls back the earlier ones, and the
// caller gets the error without any seqs. On success result[i] is the seq of events[i].
Result<std::vector<std::int64_t>> RunStore::append_stream_events(
    std::string_view run_id, const std::vector<NewStreamEvent>& events) const {
  std::vector<std::int64_t> seqs;
  if (events.empty()) return seqs;
  seqs.reserve(events.size());
  auto hold = db_->lock(kRunDbLock);
  Transaction transaction(hold.db());
  if (auto begun = transaction.begin(); !begun) return tl::unexpected(begun.error());
  // Many rows per statement: AUTOINCREMENT reads and rewrites its counter
  // once per statement, which for one-row inserts costs about as much as
  // the row itself.
  for (std::size_t first = 0; first < events.size(); first += kRowsPerInsert) {
    // 600 events go in as batches of 256, 256 and 88. Full batches share the same SQL text; only a
    // shorter last one needs another.
    const std::size_t count = std::min(kRowsPerInsert, events.size() - first);
    auto insert = hold->cached(multi_row_insert(count));
    if (!insert) return error_of(insert);
    (*insert)->bind(1, run_id);
    for (std::size_t i = 0; i < count; ++i) {
      const int at = static_cast<int>(2 * i + 2);
      (*insert)->bind(at, events[first + i].session_key).bind(at + 1, events[first + i].event);
    }
    // Marks where this batch's seqs begin, so that the count check and the sort leave earlier
    // batches alone.
    const std::size_t before = seqs.size();
    for (;;) {
      auto row = (*insert)->step();
      if (!row) return error_of(row);
      if (!*row) break;
      auto seq = int_column(**insert, 0);
      if (!seq) return error_of(seq);
      seqs.push_back(*seq);
    }
    // Returning here leaves the transaction uncommitted, so the rows already inserted are rolled
    // back.
    if (seqs.size() - before != count) return fail("stream events: fewer rows than events");
    // The rows go in in the order of the list, so their seqs rise in that
    // order; RETURNING promises no order of its own.
    std::sort(seqs.begin() + static_cast<std::ptrdiff_t>(before), seqs.end());
  }
  if (auto committed = transaction.commit(); !committed) return tl::unexpected(committed.error());
  return seqs;
}

// With a key, only events stored under exactly that key are returned, not those of its
// sub-sessions. Without one, the events of every session are. Either way only the run
// kDesktopRunId is read, so events appended under another run id do not appear.
Result<std::vector<StreamEventRow>> RunStore::list_stream_events(
    const std::optional<std::string>& session_key) const {
  auto hold = db_->lock(kRunDbLock);
  auto query = session_key ? hold->cached(
                                 "SELECT seq, session_key, event FROM stream_events "
                                 "WHERE run_id = ?1 AND session_key = ?2 ORDER BY seq")
                           : hold->cached(
                                 "SELECT seq, session_key, event FROM stream_events "
                                 "WHERE run_id = ?1 ORDER BY seq");
  if (!query) return error_of(query);
  (*query)->bind(1, kDesktopRunId);
  // ?2 exists only in the query with a key, so it is bound only then.
  if (session_key) (*query)->bind(2, *session_key);
  std::vector<StreamEventRow> rows;
  if (auto read = read_all(**query, rows, event_from_row); !read) return error_of(read);
  return rows;
}

// Both bounds are exclusive, and a before_seq of 0 means no upper bound: after 10 and before 14
// can return 11, 12 and 13. The limit keeps the lowest seqs, so a caller can read on by passing
// the last seq received as the next after_seq.
Result<std::vector<StreamEventRow>> RunStore::list_stream_events_between(std::int64_t after_seq,
                                                                         std::int64_t before_seq,
                                                                         std::size_t limit) const {
  auto hold = db_->lock(kRunDbLock);
  // "+run_id": the run's index would lead the planner to read every row of
  // the run and sort them, for each read of a few hundred; the seq range
  // walks the table itself from the first seq asked, in order.
  auto query = hold->cached(
      "SELECT seq, session_key, event FROM stream_events "
      "WHERE seq > ?2 AND (?3 = 0 OR seq < ?3) AND +run_id = ?1 ORDER BY seq LIMIT ?4");
  if (!query) return error_of(query);
  (*query)
      ->bind(1, kDesktopRunId)
      .bind(2, after_seq)
      .bind(3, before_seq)
      .bind(4, static_cast<std::int64_t>(limit));
  std::vector<StreamEventRow> rows;
  if (auto read = read_all(**query, rows, event_from_row); !read) return error_of(read);
  return rows;
}

// Looks at all runs, unlike the listing methods. It reports the highest seq still stored, 0 for an
// empty table, so deleting the newest events can lower it although their seqs are not used again.
Result<std::int64_t> RunStore::last_stream_event_seq() const {
  auto hold = db_->lock(kRunDbLock);
  auto query = hold->cached("SELECT COALESCE(MAX(seq), 0) FROM stream_events");
  if (!query) return error_of(query);
  auto row = (*query)->step();
  if (!row) return error_of(row);
  return (*query)->column_int(0);
}

// Returns the events of a session and its sub-sessions, oldest first. Suppose the session has seqs
// 1, 5, 9, a sub-session has 3, 8, and newest is 2: the inner queries give 9, 5 and 8, 3, the
// outer one keeps 9, 8, and the final reverse returns 8, 9. Each half needs the full limit, as all
// the newest rows may come from one of them.
Result<std::vector<StreamEventRow>> RunStore::list_session_tree_events(
    std::string_view session_id, std::optional<std::int64_t> newest) const {
  const SubSessionKeys keys(session_id);
  auto hold = db_->lock(kRunDbLock);
  // The newest rows come from two backward walks of the index, one for the
  // key itself and one for its sub-sessions, each stopping after `newest`.
  auto query = newest ? hold->cached(
                            "SELECT * FROM (SELECT seq, session_key, event FROM stream_events "
                            "WHERE run_id = ?1 AND session_key = ?2 ORDER BY seq DESC LIMIT ?5) "
                            "UNION ALL "
                            "SELECT * FROM (SELECT seq, session_key, event FROM stream_events "
                            "WHERE run_id = ?1 AND session_key >= ?3 AND session_key < ?4 "
                            "ORDER BY seq DESC LIMIT ?5) "
                            "ORDER BY seq DESC LIMIT ?5")
                      : hold->cached(
                            "SELECT seq, session_key, event FROM stream_events WHERE run_id = ?1 "
                            "AND (session_key = ?2 OR (session_key >= ?3 AND session_key < ?4)) "
                            "ORDER BY seq");
  if (!query) return error_of(query);
  (*query)->bind(1, kDesktopRunId).bind(2, session_id).bind(3, keys.first).bind(4, keys.past);
  // SQLite reads a negative LIMIT as no limit, so a negative count is raised to 0 and returns
  // nothing instead of the whole history.
  if (newest) (*query)->bind(5, std::max<std::int64_t>(*newest, 0));
  std::vector<StreamEventRow> rows;
  if (auto read = read_all(**query, rows, event_from_row); !read) return error_of(read);
  if (newest) std::reverse(rows.begin(), rows.end());
  return rows;
}

// Removes the same set of keys that list_session_tree_events reads: for "s-1" that covers "s-1"
// and "s-1:a" but not "s-10". The two conditions must stay alike, or events of a deleted session
// would remain listed. A single statement does the work, so it needs no Transaction.
Status RunStore::delete_stream_events(std::string_view session_id) const {
  const SubSessionKeys keys(session_id);
  auto hold = db_->lock(kRunDbLock);
  return run_bound(hold.db(),
                   "DELETE FROM stream_events WHERE run_id = ?1 AND "
                   "(session_key = ?2 OR (session_key >= ?3 AND session_key < ?4))",
                   kDesktopRunId, session_id, keys.first, keys.past);
}

}  // namespace kelm::store
