/*
 * Turns a process snapshot into a map from child to parent and answers two questions on it:
 * is_below climbs the parent links, and process_descendants inverts the map and walks down. Parent
 * links can form a loop, so the upward walk has a step limit and the downward walk remembers what
 * it has seen.
 */
#include "bgproc/process_tree.h"

namespace kelm::bgproc {

ParentMap process_parent_map(const ProcessSnapshot& snapshot) {
  ParentMap parents;
  for (const auto& entry : snapshot) {
    // A process with ppid 0 gets no entry, and a missing entry is what ends the climb in is_below.
    if (entry.ppid != 0) parents[entry.pid] = entry.ppid;
  }
  return parents;
}

std::vector<std::uint32_t> process_descendants(const ParentMap& parents, std::uint32_t root) {
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> children;
  for (const auto& [pid, ppid] : parents) children[ppid].push_back(pid);
  std::vector<std::uint32_t> result;
  std::unordered_set<std::uint32_t> visited;
  std::vector<std::uint32_t> stack = {root};
  while (!stack.empty()) {
    const std::uint32_t id = stack.back();
    stack.pop_back();
    auto it = children.find(id);
    if (it == children.end()) continue;
    for (std::uint32_t child : it->second) {
      // Keeps root out even when a loop leads back to it: with 1 and 2 as each other's parent and
      // root 1, the result is just 2.
      if (child == root || !visited.insert(child).second) continue;
      result.push_back(child);
      stack.push_back(child);
    }
  }
  return result;
}

ProcessSnapshot filter_processes_by_pid(const ProcessSnapshot& snapshot,
                                        const std::unordered_set<std::uint32_t>& pids) {
  ProcessSnapshot out;
  for (const auto& entry : snapshot) {
    if (pids.contains(entry.pid)) out.push_back(entry);
  }
  return out;
}

bool is_below(const ParentMap& parents, std::uint32_t pid, std::uint32_t root) {
  constexpr int kMaxSteps = 100000;
  std::uint32_t id = pid;
  for (int step = 0; step < kMaxSteps; ++step) {
    auto it = parents.find(id);
    if (it == parents.end()) return false;
    id = it->second;
    if (id == root) return true;
  }
  return false;
}

}  // namespace kelm::bgproc
