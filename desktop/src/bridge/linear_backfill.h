#pragma once
// The one-shot refresh of Linear metadata at start-up: every session that is
// not archived and whose key is an issue key gets sync_issue_meta, newest
// activity first, one request after another so Linear sees no burst.
//
// Thread: the body of a detached task of its own; it blocks on Linear for as
// long as the walk takes and then returns. Nothing restarts it.
#include "linear/client.h"
#include "registry/registry.h"

namespace kelm::bridge {

// Ends at once, doing nothing, when the registry cannot be listed; errors of
// single sessions are ignored. Never throws.
void linear_backfill(registry::Registry& registry, const linear::LinearClient& client);

}  // namespace kelm::bridge
