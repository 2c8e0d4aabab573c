/*
 * Searches a session's work folder for entries that match a typed query. workspace_files resolves
 * the session to a folder; list_workspace_files walks it within a budget, ranks entries through
 * workspace_match_rank, then sorts and cuts the matches. The query has to be lower-cased before
 * ranking, since the rank function lowers just the name and the path.
 */
#include "workspace/workspace_files.h"

#include <algorithm>

#include "util/text.h"
#include "util/utf8.h"
#include "workspace/repo_folders.h"
#include "workspace/workspace_walker.h"

namespace kelm::desktop {
namespace {

// Far above the number returned, so that a better match met later in the walk can still displace
// earlier ones.
constexpr size_t kMatchCap = 4000;
constexpr size_t kResultLimit = 20;

// Length of the UTF-8 character starting at `pos` (1 for a stray byte).
size_t char_length(std::string_view text, size_t pos) {
  const unsigned char b = static_cast<unsigned char>(text[pos]);
  size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text counts as one byte, which keeps the caller's steps
  // inside the text.
  return pos + len <= text.size() ? len : 1;
}

// Looks for each character after the previous hit: "wf" matches "workspace_files" with w at 0 and
// f at 10, while "fw" fails because no w follows the f.
bool chars_in_order(std::string_view needle, std::string_view hay) {
  size_t h = 0;
  for (size_t n = 0; n < needle.size();) {
    const size_t len = char_length(needle, n);
    const std::string_view c = needle.substr(n, len);
    const size_t at = hay.find(c, h);
    if (at == std::string_view::npos) return false;
    h = at + len;
    n += len;
  }
  return true;
}

struct Match {
  int rank;
  bool is_dir;
  std::string name;
  std::string path;
};

}  // namespace

nlohmann::ordered_json to_json(const WorkspaceFile& file) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["name"] = file.name;
  out["rel_path"] = file.rel_path;
  out["is_dir"] = file.is_dir;
  return out;
}

nlohmann::ordered_json to_json(const std::vector<WorkspaceFile>& files) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& file : files) out.push_back(to_json(file));
  return out;
}

int workspace_match_rank(std::string_view query_lower, std::string_view name,
                         std::string_view path) {
  if (query_lower.empty()) return 0;
  const std::string name_lower = util::unicode_lower(name);
  // The first test that holds decides, so the tests run from best to worst: for "src",
  // lib/src_map.h gets 0 by its name and src/main.cpp gets 1 by its path.
  if (name_lower.starts_with(query_lower)) return 0;
  const std::string path_lower = util::unicode_lower(path);
  if (path_lower.starts_with(query_lower)) return 1;
  if (name_lower.find(query_lower) != std::string::npos) return 2;
  if (path_lower.find(query_lower) != std::string::npos) return 3;
  if (chars_in_order(query_lower, path_lower)) return 4;
  return -1;
}

std::vector<WorkspaceFile> list_workspace_files(const std::filesystem::path& root,
                                                std::string_view query, const WalkBudget& budget) {
  const std::string q = util::unicode_lower(util::trim(query));
  std::vector<Match> matches;
  WalkOptions options;
  // An empty query gives every entry rank 0, so the depth limit alone keeps the list to the root's
  // own entries.
  options.max_depth = q.empty() ? 1u : 0u;
  options.max_entries = budget.entries;
  options.now = budget.now;
  // The deadline comes from the same clock the walker reads later; times from two clocks could not
  // be compared.
  options.deadline = budget.now() + budget.time;
  walk_workspace(root, options, [&](const WalkedEntry& entry) {
    // JSON text must be UTF-8, so such a name is left out. Returning true still lets the walk
    // enter a folder of that name, which is why the path is converted separately.
    if (!util::is_valid_utf8(entry.name)) return true;
    std::string path = util::utf8_lossy(entry.relative_path);
    std::replace(path.begin(), path.end(), '\\', '/');
    const int rank = workspace_match_rank(q, entry.name, path);
    if (rank < 0) return true;
    matches.push_back(Match{rank, entry.is_dir, entry.name, std::move(path)});
    return matches.size() < kMatchCap;
  });
  // Equal ranks put folders first, then shorter paths; the byte order of paths settles the rest,
  // so that the collected matches do not stay in the file system's order.
  std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.is_dir != b.is_dir) return a.is_dir;
    if (a.path.size() != b.path.size()) return a.path.size() < b.path.size();
    return a.path < b.path;
  });
  if (matches.size() > kResultLimit) matches.resize(kResultLimit);
  std::vector<WorkspaceFile> out;
  out.reserve(matches.size());
  for (auto& m : matches)
    out.push_back(WorkspaceFile{std::move(m.name), std::move(m.path), m.is_dir});
  return out;
}

Result<std::vector<WorkspaceFile>> workspace_files(registry::Registry& registry,
                                                   std::string_view session_id,
                                                   std::string_view query) {
  auto session = registry.get_session(session_id);
  if (!session) return tl::unexpected(session.error());
  // The outer result reports a failed lookup, the inner one a lookup that found no session.
  if (!*session) return fail("session not found");
  return list_workspace_files(session_workdir(**session), query);
}

}  // namespace kelm::desktop
