#pragma once
// One started agent child: its pid and pidfd. The child leads a process group
// of its own, so that what it starts (test runners, dev servers, builds) is
// ended with it: every kill goes to the whole group. Owned by the child's
// supervisor thread; a ChildProcess let go of before its exit was seen kills
// the group and reaps the child, so no child outlives the task that watches it.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "util/unique_fd.h"

namespace kelm::transport {

struct ChildPipes {
  util::UniqueFd stdin_write;  // non-blocking
  util::UniqueFd stdout_read;
  util::UniqueFd stderr_read;
};

class ChildProcess {
 public:
  // Starts `program` (an absolute path) in `workdir` with exactly `env`, with
  // default signal dispositions and an empty signal mask, as the leader of a
  // new process group. Error: the OS text.
  static tl::expected<ChildProcess, std::string> start(const std::string& program,
                                                       const std::vector<std::string>& args,
                                                       const std::vector<std::string>& env,
                                                       const std::string& workdir,
                                                       ChildPipes* pipes);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  int pidfd() const { return pidfd_.get(); }

  // Without waiting: has the child ended?
  bool has_exited() const;
  // Reaps the child: its exit code, or none when a signal ended it or waiting
  // failed.
  std::optional<std::int32_t> wait();
  // SIGKILL to the child's whole process group. Only before the child is
  // reaped: until then its pid, and so the group's id, cannot be taken by
  // another process. Failures (a group already gone) are ignored.
  void kill() const;

 private:
  ChildProcess(pid_t pid, util::UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}

  pid_t pid_;
  util::UniqueFd pidfd_;
  bool reaped_ = false;
};

}  // namespace kelm::transport
