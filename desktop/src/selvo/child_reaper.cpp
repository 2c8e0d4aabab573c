/*
 * Keeps one pidfd per adopted child and polls them all on a single thread. adopt() adds to the
 * shared list under mu_ and then wakes the thread, which rebuilds its poll set each turn.
 */
#include "selvo/child_reaper.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace kelm::selvo {

ChildReaper::ChildReaper() : thread_([this](std::stop_token stop) { run(stop); }) {}

// Stop is requested before the wake-up; the other way round, the thread could wake, see no stop
// and block in poll again.
ChildReaper::~ChildReaper() {
  thread_.request_stop();
  wake_.notify();
  if (thread_.joinable()) thread_.join();
}

void ChildReaper::adopt(pid_t pid) {
  util::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd.valid()) {
    // No pidfd (an old kernel): reap it if it has ended already, as before.
    ::waitpid(pid, nullptr, WNOHANG);
    return;
  }
  {
    std::lock_guard lock(mu_);
    children_.push_back(std::move(pidfd));
  }
  wake_.notify();
}

std::size_t ChildReaper::waiting() const {
  std::lock_guard lock(mu_);
  return children_.size();
}

void ChildReaper::run(std::stop_token stop) {
  std::vector<pollfd> fds;
  while (!stop.stop_requested()) {
    fds.assign(1, pollfd{wake_.fd(), POLLIN, 0});
    {
      std::lock_guard lock(mu_);
      // The set is copied so that mu_ is free during poll, and adopt() and waiting() do not block
      // behind it.
      for (const auto& child : children_) fds.push_back(pollfd{child.get(), POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
    wake_.drain();
    std::lock_guard lock(mu_);
    // Entry 0 is the wake-up descriptor, so children start at 1. A pidfd turns readable when its
    // process ends; waitid then collects it, and erasing the entry drops the descriptor.
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      siginfo_t info{};
      ::waitid(P_PIDFD, static_cast<id_t>(fds[i].fd), &info, WEXITED | WNOHANG);
      std::erase_if(children_,
                    [&](const util::UniqueFd& child) { return child.get() == fds[i].fd; });
    }
  }
}

}  // namespace kelm::selvo
