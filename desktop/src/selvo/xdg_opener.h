#pragma once
// The desktop's opener: starts `xdg-open` with the address as its one
// argument, directly (posix_spawn with an argument vector, never a shell), and
// does not wait for it. Each opener is reaped the moment it ends.
//
// Thread-safe: open() may be called from any thread.
#include <string>

#include "selvo/child_reaper.h"
#include "shell_api/ports.h"

namespace kelm::selvo {

class XdgOpener final : public shell::Opener {
 public:
  // `program` is looked up on PATH when it holds no "/".
  explicit XdgOpener(std::string program = "xdg-open");
  XdgOpener(const XdgOpener&) = delete;
  XdgOpener& operator=(const XdgOpener&) = delete;

  // Fails with the operating system's text when the program cannot be started.
  Status open(const std::string& url) override;

  // Openers started and not yet ended (tests).
  std::size_t running() const { return reaper_.waiting(); }

 private:
  const std::string program_;
  ChildReaper reaper_;
};

}  // namespace kelm::selvo
