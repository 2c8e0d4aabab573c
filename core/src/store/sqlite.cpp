/*
 * Wraps SQLite connections and prepared statements in move-only owners and turns SQLite's result
 * codes into values that carry its error text. SQL goes through exec(), prepare() or cached(), and
 * a statement is then bound, stepped and read column by column. Bind failures are held back until
 * the next step(). A Database owns its cached statements and finalizes them when it closes.
 */
#include "store/sqlite.h"

#include <utility>

namespace kelm::store {

namespace {

// Prefers the connection's own message and falls back to the generic text for rc. The connection
// holds only its latest error, so this has to run before the next call on it.
std::string error_text(sqlite3* db, int rc) {
  if (db != nullptr) {
    const char* msg = sqlite3_errmsg(db);
    if (msg != nullptr && *msg != '\0') return msg;
  }
  return sqlite3_errstr(rc);
}

}  // namespace

Result<Database> Database::open(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(
      file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = error_text(db, rc);
    // A failed open can still leave a handle behind, so it is closed here, after its message has
    // been copied out.
    sqlite3_close(db);
    return fail(std::move(text));
  }
  sqlite3_extended_result_codes(db, 0);
  return Database(db);
}

Result<Database> Database::open_memory() { return open(":memory:"); }

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      cache_(std::move(other.cache_)),
      companion_(std::move(other.companion_)) {
  other.cache_.clear();
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
    other.cache_.clear();
    companion_ = std::move(other.companion_);
  }
  return *this;
}

Database::~Database() { close(); }

void Database::close() {
  // Cached statements are finalized before the connection they belong to.
  cache_.clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
  companion_.reset();
}

Status Database::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating NUL, which a string_view does not promise. It stops at the
  // first failing statement, and what ran before that is not undone here.
  std::string text(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string message = err != nullptr ? err : error_text(db_, rc);
    sqlite3_free(err);
    return fail(std::move(message));
  }
  return ok();
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so sql needs no terminator. Only the first statement in sql is compiled;
  // the null tail argument drops the rest.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(error_text(db_, rc));
  }
  return Statement(db_, stmt);
}

Result<CachedStatement> Database::cached(std::string_view sql) {
  // The key is the exact text, so one more space prepares a second statement. A failed prepare
  // stores nothing, and the next call tries again.
  auto found = cache_.find(std::string(sql));
  if (found == cache_.end()) {
    auto prepared = prepare(sql);
    if (!prepared) return tl::unexpected(prepared.error());
    found = cache_.emplace(std::string(sql), std::move(*prepared)).first;
  }
  found->second.reset();
  return CachedStatement(found->second);
}

int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int Database::changes() const { return sqlite3_changes(db_); }

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      bind_error_(std::move(other.bind_error_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

namespace {
void note_bind(int rc, sqlite3* db, std::optional<std::string>& slot) {
  // Only the first failure is kept: if binds 7 and 8 both fail, the text for 7 stays. It is copied
  // at once because the next call may replace the connection's message.
  if (rc != SQLITE_OK && !slot) slot = error_text(db, rc);
}
}  // namespace

Statement& Statement::bind(int index, int64_t value) {
  note_bind(sqlite3_bind_int64(stmt_, index, value), db_, bind_error_);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so text may go away before step().
  note_bind(
      sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
      db_, bind_error_);
  return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
  note_bind(sqlite3_bind_null(stmt_, index), db_, bind_error_);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind(index, std::nullopt);
}

Statement& Statement::bind(int index, const std::optional<int64_t>& value) {
  return value ? bind(index, *value) : bind(index, std::nullopt);
}

Result<bool> Statement::step() {
  // After a failed bind a parameter lacks its value, so the statement is not run at all. The error
  // repeats on each step() until reset().
  if (bind_error_) return fail(*bind_error_);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(error_text(db_, rc));
}

Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return tl::unexpected(row.error());
    if (!*row) return ok();
  }
}

void Statement::reset() {
  // sqlite3_reset alone keeps the bound values, so they are cleared separately and the next use
  // starts with NULL parameters.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_error_.reset();
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int Statement::column_type(int column) const { return sqlite3_column_type(stmt_, column); }

int64_t Statement::column_int(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::column_text(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (data == nullptr) return {};
  // The byte count is read after the text, since fetching the text may convert the value. Using it
  // keeps embedded NULs.
  return std::string(data, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::column_optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return column_text(column);
}

std::optional<int64_t> Statement::column_optional_int(int column) const {
  if (is_null(column)) return std::nullopt;
  return column_int(column);
}

int Statement::column_index(std::string_view name) const {
  int count = sqlite3_column_count(stmt_);
  for (int i = 0; i < count; ++i) {
    const char* col = sqlite3_column_name(stmt_, i);
    if (col != nullptr && name == col) return i;
  }
  return -1;
}

}  // namespace kelm::store
