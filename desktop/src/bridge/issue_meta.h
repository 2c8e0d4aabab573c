#pragma once
// Copies a session's Linear issue metadata (labels, project, initiative, state
// name, priority) from the issue its key names into its registry row.
//
// Blocks on Linear requests (one resolution of the key): call it from a task,
// never from the GUI thread. Any thread; it keeps no state.
#include <string_view>

#include "linear/client.h"
#include "registry/registry.h"

namespace kelm::bridge {

// Does nothing when the key is not an issue key, when Linear fails or does not
// know the issue, and ignores a failed registry write: the row then keeps its
// old metadata. Never fails, never throws.
void sync_issue_meta(registry::Registry& registry, const linear::LinearClient& client,
                     std::string_view session_id, std::string_view key);

}  // namespace kelm::bridge
