#include "selvo/xdg_opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>

#include "selvo/os_error.h"

extern char** environ;

namespace kelm::selvo {

XdgOpener::XdgOpener(std::string program) : program_(std::move(program)) {}

XdgOpener::~XdgOpener() {
  std::lock_guard lock(mu_);
  reap_finished_locked();
}

void XdgOpener::reap_finished_locked() {
  std::erase_if(children_, [](pid_t pid) {
    pid_t rc = ::waitpid(pid, nullptr, WNOHANG);
    return rc == pid || (rc < 0 && errno == ECHILD);
  });
}

Status XdgOpener::open(const std::string& url) {
  std::lock_guard lock(mu_);
  reap_finished_locked();
  std::string program = program_;
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program_.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return fail(os_error(rc));
  children_.push_back(pid);
  return ok();
}

}  // namespace kelm::selvo
