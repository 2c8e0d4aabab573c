/*
 * Restores missing agent session ids in the registry by searching the stored stream events of each
 * affected session from newest to oldest.
 */
#include "app/recover_session_ids.h"

#include <nlohmann/json.hpp>

namespace kelm::desktop {

void recover_claude_session_ids(registry::Registry& registry, const store::RunStore& run_store) {
  auto sessions = registry.list_sessions();
  if (!sessions) return;
  for (const auto& session : *sessions) {
    // An id that is already present is kept, and its events are not read.
    if (!session.claude_session_id.empty()) continue;
    auto events = run_store.list_stream_events(session.id);
    if (!events) continue;
    // The latest event that names an agent session wins.
    for (auto it = events->rbegin(); it != events->rend(); ++it) {
      // With exceptions turned off, broken JSON comes back as a discarded value and the search
      // goes on to an older event.
      auto parsed = nlohmann::json::parse(it->event, nullptr, false);
      if (parsed.is_discarded() || !parsed.is_object()) continue;
      auto id = parsed.find("session_id");
      if (id == parsed.end() || !id->is_string()) continue;
      (void)registry.set_claude_session_id(session.id, id->get<std::string>());
      break;
    }
  }
}

}  // namespace kelm::desktop
