#pragma once
// The two shapes most store calls take: run one cached statement with its
// parameters bound in order, and read every row of a bound query into records.
// Call them on the thread that has the Database (under its lock where shared).
#include <string_view>
#include <utility>
#include <vector>

#include "store/sqlite.h"
#include "util/result.h"

namespace kelm::store {

// Binds args to ?1, ?2, ... of the cached statement for `sql` and runs it.
template <typename... Args>
Status run_bound(Database& db, std::string_view sql, const Args&... args) {
  auto cached = db.cached(sql);
  if (!cached) return tl::unexpected(cached.error());
  Statement& statement = **cached;
  int index = 0;
  (statement.bind(++index, args), ...);
  return statement.run();
}

// Steps through every row of a bound query, appending read_row(query) (a
// Result<Record>) to out; the first unreadable row fails all.
template <typename Record, typename ReadRow>
Status read_all(Statement& query, std::vector<Record>& out, ReadRow read_row) {
  for (;;) {
    auto more = query.step();
    if (!more) return tl::unexpected(more.error());
    if (!*more) return ok();
    auto record = read_row(query);
    if (!record) return tl::unexpected(record.error());
    out.push_back(std::move(*record));
  }
}

}  // namespace kelm::store
