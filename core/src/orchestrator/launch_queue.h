#pragma once
// The launch queue: held starts, first in first out. Each held start keeps
// the operator's messages that arrived for its key while it waited, so they
// reach the agent after it starts, in order.
//
// Owned by the engine loop; not thread-safe.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orchestrator/messages.h"

namespace kelm::orchestrator {

struct HeldStart {
  LaunchRequest request;
  std::vector<transport::UserInput> inputs;  // written after the spawn, in order
};

class LaunchQueue {
 public:
  void push_back(HeldStart held) { queue_.push_back(std::move(held)); }
  std::optional<HeldStart> pop_front();
  // Takes out every held start of the key; the number removed.
  std::size_t remove_key(std::string_view key);
  // The held start of the key, null when none.
  HeldStart* find(std::string_view key);

  std::size_t size() const { return queue_.size(); }
  bool empty() const { return queue_.empty(); }

 private:
  std::deque<HeldStart> queue_;
};

}  // namespace kelm::orchestrator
