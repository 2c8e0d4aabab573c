#pragma once
// Parent and descendant relations within one process-table snapshot.
// Pure functions; any thread.
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bgproc/process_table.h"

namespace kelm::bgproc {

// pid -> parent pid, for every process of the snapshot that has a parent.
using ParentMap = std::unordered_map<std::uint32_t, std::uint32_t>;

ParentMap process_parent_map(const ProcessSnapshot& snapshot);

// Every process below `root` (children, their children, ...), root itself
// not included, each once, in walk order.
std::vector<std::uint32_t> process_descendants(const ParentMap& parents, std::uint32_t root);

ProcessSnapshot filter_processes_by_pid(const ProcessSnapshot& snapshot,
                                        const std::unordered_set<std::uint32_t>& pids);

// Whether following parents from `pid` reaches `root` within 100000 steps.
// The root itself is not below itself.
bool is_below(const ParentMap& parents, std::uint32_t pid, std::uint32_t root);

}  // namespace kelm::bgproc
