/*
 * Starts the opener program with the address as its argument and hands the child's pid to the
 * reaper.
 */
#include "selvo/xdg_opener.h"

#include <spawn.h>

#include "selvo/os_error.h"

extern char** environ;

namespace kelm::selvo {

XdgOpener::XdgOpener(std::string program) : program_(std::move(program)) {}

Status XdgOpener::open(const std::string& url) {
  std::string program = program_;
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program_.c_str(), nullptr, nullptr, argv, environ);
  // posix_spawnp returns the error number itself, so errno is not read here.
  if (rc != 0) return fail(os_error(rc));
  reaper_.adopt(pid);
  return ok();
}

}  // namespace kelm::selvo
