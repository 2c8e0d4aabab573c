/*
 * Lists the sessions once and hands each eligible one to sync_issue_meta, waiting for it to return
 * before taking the next.
 */
#include "bridge/linear_backfill.h"

#include <spdlog/spdlog.h>

#include <exception>

#include "bridge/issue_meta.h"
#include "linear/tree.h"

namespace kelm::bridge {

void linear_backfill(registry::Registry& registry, const linear::LinearClient& client) {
  try {
    auto sessions = registry.list_sessions();
    if (!sessions) {
      spdlog::warn("linear: обогащение пропущено, реестр не читается e={}",
                   sessions.error().message);
      return;
    }
    std::size_t synced = 0;
    for (const auto& session : *sessions) {
      if (session.tab == registry::Tab::kArchived || !linear::is_issue_key(session.key)) continue;
      sync_issue_meta(registry, client, session.id, session.key);
      // Counts attempts, not updates: sync_issue_meta returns nothing, so a session whose fetch or
      // write failed is in the logged number too.
      ++synced;
    }
    spdlog::info("linear: обогащение сессий завершено n={}", synced);
  } catch (const std::exception& e) {
    spdlog::warn("linear: обогащение сессий прервано e={}", e.what());
  }
}

}  // namespace kelm::bridge
