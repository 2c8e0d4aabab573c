#pragma once
// A thin RAII layer over SQLite's C interface: one Database owns one
// connection, one Statement owns one prepared statement. Errors are values
// whose text is SQLite's own message, unchanged.
//
// Not thread-safe: callers serialise access (see LockedDatabase).
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "util/result.h"

namespace kelm::store {

class Database;
class CachedStatement;

// A prepared statement. Binding indices are 1-based like SQLite's; column
// indices are 0-based. step() returns true while a row is available.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) {
    return bind(index, std::string_view(text));
  }
  Statement& bind(int index, std::nullopt_t);
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind(int index, const std::optional<int64_t>& value);

  // Advances to the next row; false when done. An error carries SQLite's text.
  Result<bool> step();
  // Steps to completion, for statements that return no rows.
  Status run();
  // Clears bindings and rewinds, so the statement can be reused.
  void reset();

  bool is_null(int column) const;
  // SQLite's storage class of the column in the current row (SQLITE_INTEGER,
  // SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL).
  int column_type(int column) const;
  int64_t column_int(int column) const;
  std::string column_text(int column) const;
  std::optional<std::string> column_optional_text(int column) const;
  std::optional<int64_t> column_optional_int(int column) const;

  // Column lookup by name, for rows read whatever their column order.
  // Returns -1 when the statement has no such column.
  int column_index(std::string_view name) const;

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  // Binding failures are kept and reported by the next step(), so binds chain.
  std::optional<std::string> bind_error_;
};

class Database {
 public:
  // Opens (creating if missing) the database file.
  static Result<Database> open(const std::filesystem::path& file);
  // A private in-memory database, for tests.
  static Result<Database> open_memory();

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs one or more statements that return no rows of interest.
  Status exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // A statement prepared once and kept for the life of the connection, for
  // statements run again and again. The handle resets it (and clears its
  // bindings) when it goes out of scope, so no read stays open between uses.
  // REQUIRES: only one handle per SQL text is alive at a time.
  Result<CachedStatement> cached(std::string_view sql);

  // Keeps `companion` alive until the connection is closed, for objects
  // that hooks of the connection point to.
  void keep_until_closed(std::shared_ptr<void> companion) { companion_ = std::move(companion); }

  int64_t last_insert_rowid() const;
  int changes() const;
  sqlite3* raw() const { return db_; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  void close();
  sqlite3* db_ = nullptr;
  // Node-based, so the Statement addresses handed out stay valid.
  std::unordered_map<std::string, Statement> cache_;
  std::shared_ptr<void> companion_;  // released after the connection closes
};

// A borrowed statement of a Database's cache; see Database::cached.
class CachedStatement {
 public:
  explicit CachedStatement(Statement& statement) : statement_(&statement) {}
  CachedStatement(CachedStatement&& other) noexcept
      : statement_(std::exchange(other.statement_, nullptr)) {}
  CachedStatement& operator=(CachedStatement&&) = delete;
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  ~CachedStatement() {
    if (statement_ != nullptr) statement_->reset();
  }

  Statement& operator*() const { return *statement_; }
  Statement* operator->() const { return statement_; }

 private:
  Statement* statement_;
};

}  // namespace kelm::store
