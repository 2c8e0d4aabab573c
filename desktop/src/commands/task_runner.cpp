/*
 * Gives each task a thread and a list slot, which the task marks done under the mutex as its last
 * step. The next spawn joins and erases the marked slots. The destructor joins the rest.
 */
#include "commands/task_runner.h"

#include <spdlog/spdlog.h>

#include <exception>

namespace kelm::desktop {

TaskRunner::~TaskRunner() {
  std::list<Slot> remaining;
  {
    std::lock_guard lock(mu_);
    remaining.swap(slots_);
  }
  // Joined outside the lock, since an ending task needs mu_ to mark its slot.
  for (auto& slot : remaining) {
    if (slot.thread.joinable()) slot.thread.join();
  }
}

void TaskRunner::reap_locked() {
  for (auto it = slots_.begin(); it != slots_.end();) {
    if (it->done) {
      if (it->thread.joinable()) it->thread.join();
      it = slots_.erase(it);
    } else {
      ++it;
    }
  }
}

void TaskRunner::spawn(std::function<void()> task) {
  std::lock_guard lock(mu_);
  reap_locked();
  auto& slot = slots_.emplace_back();
  Slot* self = &slot;
  slot.thread = std::thread([this, self, task = std::move(task)]() mutable {
    try {
      task();
    } catch (const std::exception& e) {
      spdlog::error("background task failed: {}", e.what());
    } catch (...) {
      spdlog::error("background task failed with an unknown exception");
    }
    // Frees the captures first, so a task counts as running until they are gone.
    task = nullptr;
    std::lock_guard done_lock(mu_);
    self->done = true;
  });
}

size_t TaskRunner::running() const {
  std::lock_guard lock(mu_);
  size_t count = 0;
  for (const auto& slot : slots_) count += slot.done ? 0 : 1;
  return count;
}

}  // namespace kelm::desktop
