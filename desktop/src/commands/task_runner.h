#pragma once
// Runs detached background work: asynchronous commands, blocking calls (secret
// store, sign-in wait, Linear HTTP) and long-lived tasks (bridge, wave runners).
// Each task gets a thread of its own, because many of them block for minutes
// (a sign-in waits up to ten minutes, a wave runner for a whole wave) and a
// fixed pool would starve. Finished threads are reaped on the next spawn; the
// destructor waits for what is still running.
//
// Thread-safe: spawn() may be called from any thread.
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace kelm::desktop {

class TaskRunner {
 public:
  TaskRunner() = default;
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Starts `task` on a new thread. An exception escaping the task is logged
  // and swallowed, so one failed command never takes the process down.
  void spawn(std::function<void()> task);

  // Number of tasks that have not finished yet.
  size_t running() const;

 private:
  struct Slot {
    std::thread thread;
    bool done = false;
  };
  void reap_locked();

  mutable std::mutex mu_;
  std::list<Slot> slots_;  // guarded by mu_
};

}  // namespace kelm::desktop
