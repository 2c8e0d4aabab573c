#pragma once
// Posting a handoff note's comment on its Linear issue: look the id
// up by its key, then create the comment. Blocks for up to two HTTP round
// trips, so it runs as a detached task; whoever starts it drops the outcome.
// Any thread.
#include <string>

#include "linear/client.h"

namespace kelm::desktop {

// NotFound(key) when Linear knows no such issue; Api("commentCreate <id>:
// linear reported not successful") when the mutation does not report success.
linear::LinearResult<void> post_handoff_comment(const linear::LinearClient& client,
                                                const std::string& key, const std::string& body);

}  // namespace kelm::desktop
