#pragma once
// The read-only tracker views of the web UI: linear_tree (initiatives with
// their projects, then the projects no initiative holds), linear_project_issues
// (the open issues of one project) and linear_lookup_issue (one issue by key
// or bare number). Issue nodes that a local session already works on are
// marked as not free.
//
// All three are asynchronous: their bodies block on Linear requests on their
// own task thread.
#include "commands/dispatcher.h"

namespace kelm::desktop {

void define_linear_commands(Dispatcher& dispatcher);

}  // namespace kelm::desktop
