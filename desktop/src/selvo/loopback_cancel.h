#pragma once
// The one cancel flag of the process that every running sign-in watches.
// Start-up creates it once and shares it; dravo_cancel_loopback sets it,
// dravo_loopback_authorize clears it when it starts, and every waiting
// sign-in ends with "cancelled" at its next turn while it is set. It stays set
// after a cancel until the next sign-in starts. Safe from any thread.
#include <atomic>

namespace kelm::selvo {

class LoopbackCancel {
 public:
  void request() { flag_.store(true); }
  void clear() { flag_.store(false); }
  bool requested() const { return flag_.load(); }

 private:
  std::atomic<bool> flag_{false};
};

}  // namespace kelm::selvo
