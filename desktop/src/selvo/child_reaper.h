#pragma once
// Reaps child processes the moment they end, so that a program started and
// not waited for (the desktop's opener) leaves no zombie behind. One thread
// waits on the pidfds of the children it was given, and on a wake-up.
//
// Thread-safe: adopt() may be called from any thread. The destructor stops
// the thread; children still running then are left to the end of the process.
#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "util/unique_fd.h"

namespace kelm::selvo {

class ChildReaper {
 public:
  ChildReaper();
  ~ChildReaper();
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;

  // Takes over a child of this process that nobody else waits for.
  void adopt(pid_t pid);
  // How many adopted children have not been reaped yet.
  std::size_t waiting() const;

 private:
  void run(std::stop_token stop);

  util::EventFd wake_;
  mutable std::mutex mu_;
  std::vector<util::UniqueFd> children_;  // pidfds; guarded by mu_
  std::jthread thread_;
};

}  // namespace kelm::selvo
