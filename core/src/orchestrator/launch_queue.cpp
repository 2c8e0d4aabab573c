/*
 * Lets held starts leave from the front or by key; the key is compared with the one in each
 * start's spawn request, and the order of the rest is kept.
 */
#include "orchestrator/launch_queue.h"

#include <algorithm>

namespace kelm::orchestrator {

std::optional<HeldStart> LaunchQueue::pop_front() {
  if (queue_.empty()) return std::nullopt;
  HeldStart front = std::move(queue_.front());
  queue_.pop_front();
  return front;
}

std::size_t LaunchQueue::remove_key(std::string_view key) {
  auto removed =
      std::erase_if(queue_, [&](const HeldStart& held) { return held.request.spawn.key == key; });
  return static_cast<std::size_t>(removed);
}

// Points into the deque, so the result must not be used after the start is popped or remove_key
// has erased entries.
HeldStart* LaunchQueue::find(std::string_view key) {
  auto it = std::find_if(queue_.begin(), queue_.end(),
                         [&](const HeldStart& held) { return held.request.spawn.key == key; });
  return it == queue_.end() ? nullptr : &*it;
}

}  // namespace kelm::orchestrator
