#pragma once
// Reads a sessions row into a SessionRecord. Every column is found by its
// name, never by position: a file upgraded by the migrations holds the later
// columns at the end of the table, in the order they were added.
#include "registry/session_record.h"
#include "store/sqlite.h"
#include "util/result.h"

namespace kelm::registry {

// REQUIRES: row has just stepped onto a row of a query over sessions.
// A missing column or a value of the wrong storage class fails the read.
Result<SessionRecord> session_from_row(const store::Statement& row);

}  // namespace kelm::registry
