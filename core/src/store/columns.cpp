/*
 * Reads single columns after checking the storage class SQLite reports. A mismatch becomes an
 * error naming the actual class, the zero-based index and the expected class, and the value itself
 * is never fetched.
 */
#include "store/columns.h"

#include <fmt/format.h>

namespace kelm::store {

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

namespace {

// A text found in column 6 where an integer belongs gives "invalid column type TEXT at index 6
// (expected INTEGER)".
Error wrong_type(const Statement& row, int column, int expected) {
  return Error(fmt::format("invalid column type {} at index {} (expected {})",
                           storage_class_name(row.column_type(column)), column,
                           storage_class_name(expected)));
}

}  // namespace

Result<std::string> text_column(const Statement& row, int column) {
  if (row.column_type(column) != SQLITE_TEXT)
    return tl::unexpected(wrong_type(row, column, SQLITE_TEXT));
  return row.column_text(column);
}

Result<std::int64_t> int_column(const Statement& row, int column) {
  if (row.column_type(column) != SQLITE_INTEGER) {
    return tl::unexpected(wrong_type(row, column, SQLITE_INTEGER));
  }
  return row.column_int(column);
}

}  // namespace kelm::store
