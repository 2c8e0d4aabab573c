#pragma once
// Where the session commands (create_draft, set_session_target) find the
// refresh of a row's Linear metadata. It lives with the start-up backfill in
// the bridge tasks, which share it; see bridge/issue_meta.h.
#include "bridge/issue_meta.h"

namespace kelm::desktop {

using bridge::sync_issue_meta;

}  // namespace kelm::desktop
