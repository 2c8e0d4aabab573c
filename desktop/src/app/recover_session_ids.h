#pragma once
// Fills in agent session ids that only the stored stream events hold, for
// registry sessions that lost theirs (a crash before the snapshot bridge
// wrote them). Every failure skips that part; it never fails start-up.
#include "registry/registry.h"
#include "store/run_store.h"

namespace kelm::desktop {

void recover_claude_session_ids(registry::Registry& registry, const store::RunStore& run_store);

}  // namespace kelm::desktop
