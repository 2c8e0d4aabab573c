#pragma once
// One row of the sessions table as the engine, the commands and the web UI
// see it, with the helpers that turn its list fields to and from their stored
// form. Plain values: any thread may use them.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::registry {

enum class Tab { kDrafts, kSessions, kArchived };

// "drafts", "sessions" or "archived".
std::string_view tab_word(Tab tab);
// "sessions" and "archived" give their tab; any other text gives drafts.
Tab tab_from_word(std::string_view word);

// Fields in the order of the sessions table and of the JSON keys. The
// initialisers are the table's column defaults.
struct SessionRecord {
  std::string id;
  std::string title;
  std::string kind = "Issue";
  std::string key;
  std::vector<std::string> repos;
  std::string autonomy = "safe";
  std::string model = "opus";
  std::string phase = "plan";
  std::string status_word = "draft";
  std::string prev_status_word;
  std::string status_text;
  std::string claude_session_id;
  Tab tab = Tab::kDrafts;
  int64_t created_at = 0;
  int64_t last_activity = 0;
  std::vector<std::string> labels;
  std::string project_name;
  std::string initiative;
  std::string linear_state;
  int64_t priority = 0;
  std::string workdir;
  std::string session_type = "task";

  bool operator==(const SessionRecord&) const = default;
};

// Stored form of repos and labels: the items joined with ",".
std::string join_list(const std::vector<std::string>& items);
// Splits a stored list on "," and drops empty pieces ("" gives no item).
std::vector<std::string> split_list(std::string_view stored);

// The record as one JSON object with its 22 keys in declaration order.
nlohmann::ordered_json to_json(const SessionRecord& record);

}  // namespace kelm::registry
