#pragma once
// The composer's @-mention search: files and folders of a session's work
// folder ranked against a query. Reads the disk on every call and keeps
// nothing. Any thread (the dispatcher calls it on the GUI thread).
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "registry/registry.h"
#include "util/result.h"

namespace kelm::desktop {

struct WorkspaceFile {
  std::string name;
  std::string rel_path;
  bool is_dir = false;

  bool operator==(const WorkspaceFile&) const = default;
};

// {"name","rel_path","is_dir"} in this order.
nlohmann::ordered_json to_json(const WorkspaceFile& file);
nlohmann::ordered_json to_json(const std::vector<WorkspaceFile>& files);

// Rank of a candidate for a lower-cased query, lower is better: 0 empty
// query or name prefix, 1 path prefix, 2 name contains, 3 path contains,
// 4 the query's characters in order in the path; -1 no match. `name` and
// `path` are compared lower-cased.
int workspace_match_rank(std::string_view query_lower, std::string_view name,
                         std::string_view path);

// What one search may spend, so that a query in a huge tree never freezes
// the window (the command runs on the GUI thread): the walk stops at 4000
// matches, after reading kWalkEntryBudget folder entries, or after
// kWalkTimeBudget, and the best matches found so far are the answer.
inline constexpr std::size_t kWalkEntryBudget = 200000;
inline constexpr std::chrono::milliseconds kWalkTimeBudget{250};

struct WalkBudget {
  std::size_t entries = kWalkEntryBudget;
  std::chrono::milliseconds time = kWalkTimeBudget;
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
};

// The best 20 entries below `root` for `query` (trimmed; blank: only the
// root's direct entries), within the budget.
std::vector<WorkspaceFile> list_workspace_files(const std::filesystem::path& root,
                                                std::string_view query,
                                                const WalkBudget& budget = {});

// The command: the session's work folder, then list_workspace_files. Fails
// with "session not found" or the database's error text.
Result<std::vector<WorkspaceFile>> workspace_files(registry::Registry& registry,
                                                   std::string_view session_id,
                                                   std::string_view query);

}  // namespace kelm::desktop
