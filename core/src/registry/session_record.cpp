/*
 * Converts a session's tab and lists between their in-memory and stored forms, and a whole record
 * to JSON. JSON output keeps the lists as arrays and writes the tab as its word.
 */
#include "registry/session_record.h"

#include "util/text.h"

namespace kelm::registry {

// kDrafts leaves the switch so that the last return also covers a value outside the enum.
std::string_view tab_word(Tab tab) {
  switch (tab) {
    case Tab::kSessions:
      return "sessions";
    case Tab::kArchived:
      return "archived";
    case Tab::kDrafts:
      break;
  }
  return "drafts";
}

Tab tab_from_word(std::string_view word) {
  if (word == "sessions") return Tab::kSessions;
  if (word == "archived") return Tab::kArchived;
  return Tab::kDrafts;
}

std::string join_list(const std::vector<std::string>& items) { return util::join(items, ","); }

// "a,,b" gives "a", then an empty piece that is dropped, then "b". Without a further comma, substr
// takes the whole rest and the loop ends.
std::vector<std::string> split_list(std::string_view stored) {
  std::vector<std::string> items;
  while (true) {
    size_t comma = stored.find(',');
    std::string_view piece = stored.substr(0, comma);
    if (!piece.empty()) items.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    stored.remove_prefix(comma + 1);
  }
  return items;
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys.
nlohmann::ordered_json to_json(const SessionRecord& r) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = r.id;
  out["title"] = r.title;
  out["kind"] = r.kind;
  out["key"] = r.key;
  out["repos"] = r.repos;
  out["autonomy"] = r.autonomy;
  out["model"] = r.model;
  out["phase"] = r.phase;
  out["status_word"] = r.status_word;
  out["prev_status_word"] = r.prev_status_word;
  out["status_text"] = r.status_text;
  out["claude_session_id"] = r.claude_session_id;
  out["tab"] = tab_word(r.tab);
  out["created_at"] = r.created_at;
  out["last_activity"] = r.last_activity;
  out["labels"] = r.labels;
  out["project_name"] = r.project_name;
  out["initiative"] = r.initiative;
  out["linear_state"] = r.linear_state;
  out["priority"] = r.priority;
  out["workdir"] = r.workdir;
  out["session_type"] = r.session_type;
  return out;
}

}  // namespace kelm::registry
