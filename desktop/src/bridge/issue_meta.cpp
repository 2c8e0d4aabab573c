/*
 * Fetches one issue's metadata from Linear and hands five of its fields to the registry in a
 * single call; a refused write or a thrown std::exception ends as a logged warning.
 */
#include "bridge/issue_meta.h"

#include <spdlog/spdlog.h>

#include <exception>

#include "linear/tree.h"

namespace kelm::bridge {

void sync_issue_meta(registry::Registry& registry, const linear::LinearClient& client,
                     std::string_view session_id, std::string_view key) {
  try {
    std::optional<linear::IssueMeta> meta = linear::fetch_issue_meta(client, key);
    // Leaving before the write matters: going on with no metadata would replace what the row
    // holds.
    if (!meta) return;
    auto written = registry.set_issue_meta(session_id, meta->labels, meta->project_name,
                                           meta->initiative, meta->linear_state, meta->priority);
    if (!written) {
      spdlog::warn("linear: метаданные сессии не записаны id={} e={}", session_id,
                   written.error().message);
    }
  } catch (const std::exception& e) {
    // Callers rely on this never failing; a bad answer must not end their task.
    spdlog::warn("linear: метаданные сессии не обновлены id={} e={}", session_id, e.what());
  }
}

}  // namespace kelm::bridge
