/*
 * Turns a sessions row into a SessionRecord, finding each column by name and checking the storage
 * class of its value. After the first failure the reader returns empty values without looking at
 * the row again, and one check at the end drops the half-filled record. The order of the reads
 * therefore decides which error is reported when several columns are bad.
 */
#include "registry/session_row.h"

#include <optional>
#include <string>
#include <string_view>

#include "store/columns.h"

namespace kelm::registry {

namespace {

using store::storage_class_name;

// Fetches columns by name and keeps the first failure, so a row reads as a
// straight list of fields.
class RowReader {
 public:
  explicit RowReader(const store::Statement& row) : row_(row) {}

  std::string text(std::string_view name) {
    int column = locate(name, SQLITE_TEXT);
    return column < 0 ? std::string() : row_.column_text(column);
  }

  int64_t integer(std::string_view name) {
    int column = locate(name, SQLITE_INTEGER);
    return column < 0 ? 0 : row_.column_int(column);
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  // Gives the column's index, or -1 once anything has failed. The class is checked because a
  // declared SQLite type is only an affinity: the text 'abc' written to priority stays TEXT and is
  // refused here rather than read as a number. NULL is refused as well.
  int locate(std::string_view name, int wanted) {
    if (error_) return -1;
    int column = row_.column_index(name);
    if (column < 0) {
      error_ = "no such column: " + std::string(name);
      return -1;
    }
    int found = row_.column_type(column);
    if (found != wanted) {
      error_ = "column " + std::string(name) + " holds " + storage_class_name(found) + ", not " +
               storage_class_name(wanted);
      return -1;
    }
    return column;
  }

  // Held by reference, so the row must outlive the reader and stay on the same step while it is
  // read.
  const store::Statement& row_;
  std::optional<std::string> error_;
};

}  // namespace

Result<SessionRecord> session_from_row(const store::Statement& row) {
  RowReader read(row);
  SessionRecord r;
  r.id = read.text("id");
  r.title = read.text("title");
  r.kind = read.text("kind");
  r.key = read.text("key");
  r.repos = split_list(read.text("repos"));
  r.autonomy = read.text("autonomy");
  r.model = read.text("model");
  r.phase = read.text("phase");
  r.status_word = read.text("status_word");
  r.prev_status_word = read.text("prev_status_word");
  r.status_text = read.text("status_text");
  r.claude_session_id = read.text("claude_session_id");
  r.tab = tab_from_word(read.text("tab"));
  r.created_at = read.integer("created_at");
  r.last_activity = read.integer("last_activity");
  r.labels = split_list(read.text("labels"));
  r.project_name = read.text("project_name");
  r.initiative = read.text("initiative");
  r.linear_state = read.text("linear_state");
  r.priority = read.integer("priority");
  r.workdir = read.text("workdir");
  r.session_type = read.text("session_type");
  if (read.error()) return fail(*read.error());
  return r;
}

}  // namespace kelm::registry
