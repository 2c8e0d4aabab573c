/*
 * Lists a session's stored events together with those of its sub-sessions, merged by seq. The key
 * bounds are built first, then one query runs under the lock and its rows are checked column by
 * column.
 */
#include "store/columns.h"
#include "store/run_store.h"

namespace kelm::store {

Result<std::vector<StreamEventRow>> RunStore::list_session_tree_events(
    std::string_view session_id) const {
  // "<id>:<anything>" are exactly the texts in the byte range ["<id>:", "<id>;")
  // (';' follows ':'); LIKE would fold case and read '_' and '%' as wildcards.
  std::string first(session_id);
  first += ':';
  std::string past(session_id);
  past += ';';
  auto hold = db_->lock(kRunDbLock);
  // Parameter 2 matches the bare id, which lies outside the range: "s-1" sorts before "s-1:".
  auto query = hold->cached(
      "SELECT seq, session_key, event FROM stream_events WHERE run_id = ?1 AND "
      "(session_key = ?2 OR (session_key >= ?3 AND session_key < ?4)) ORDER BY seq");
  if (!query) return tl::unexpected(query.error());
  (*query)->bind(1, kDesktopRunId).bind(2, session_id).bind(3, first).bind(4, past);
  std::vector<StreamEventRow> rows;
  for (;;) {
    auto more = (*query)->step();
    if (!more) return tl::unexpected(more.error());
    // The end of the rows is the only successful exit; an unreadable row discards those already
    // collected.
    if (!*more) return rows;
    auto seq = int_column(**query, 0);
    if (!seq) return tl::unexpected(seq.error());
    auto key = text_column(**query, 1);
    if (!key) return tl::unexpected(key.error());
    auto event = text_column(**query, 2);
    if (!event) return tl::unexpected(event.error());
    rows.push_back(StreamEventRow{*seq, std::move(*key), std::move(*event)});
  }
}

}  // namespace kelm::store
