#pragma once
// Strict column readers for rows of our own tables: a value of another
// storage class than the column's declared one (a text in an integer column,
// a blob anywhere) is an error, so a damaged row fails the whole read instead
// of turning silently into 0 or an empty text.
#include <cstdint>
#include <string>

#include "store/sqlite.h"
#include "util/result.h"

namespace kelm::store {

// SQLite's name of a storage class (SQLITE_INTEGER -> "INTEGER"); "NULL" for
// any other value.
const char* storage_class_name(int type);

Result<std::string> text_column(const Statement& row, int column);
Result<std::int64_t> int_column(const Statement& row, int column);

}  // namespace kelm::store
