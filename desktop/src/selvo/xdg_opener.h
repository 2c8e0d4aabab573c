#pragma once
// The desktop's opener: starts `xdg-open` with the address as its one
// argument, directly (posix_spawn with an argument vector, never a shell), and
// does not wait for it. Finished openers are reaped on the next open and when
// the object goes away, so no zombie outlives it for long.
//
// Thread-safe: open() may be called from any thread.
#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

#include "shell_api/ports.h"

namespace kelm::selvo {

class XdgOpener final : public shell::Opener {
 public:
  // `program` is looked up on PATH when it holds no "/".
  explicit XdgOpener(std::string program = "xdg-open");
  ~XdgOpener() override;
  XdgOpener(const XdgOpener&) = delete;
  XdgOpener& operator=(const XdgOpener&) = delete;

  // Fails with the operating system's text when the program cannot be started.
  Status open(const std::string& url) override;

 private:
  void reap_finished_locked();

  const std::string program_;
  std::mutex mu_;
  std::vector<pid_t> children_;  // guarded by mu_
};

}  // namespace kelm::selvo
