#pragma once
// The one cancel flag of the process that every running sign-in watches.
// Start-up creates it once and shares it; dravo_cancel_loopback stores true,
// dravo_loopback_authorize stores false when it starts, and every waiting
// sign-in ends with "cancelled" at its next turn while it is true. It stays
// true after a cancel until the next sign-in starts. Safe from any thread.
#include <atomic>

namespace kelm::selvo {

using LoopbackCancel = std::atomic<bool>;

}  // namespace kelm::selvo
