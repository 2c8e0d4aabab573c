/*
 * Starts a child with its standard streams on pipes and follows it through a pidfd until it is
 * reaped. start() prepares the pipes, signal state and process group, spawns, and hands the
 * parent's pipe ends to the caller. Exit is seen by has_exited(), collected by wait() and forced
 * by kill(). They share reaped_: once it is set, none of them touches the process again, as its
 * pid may by then belong to another.
 */
#include "transport/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kelm::transport {
namespace {

struct Pipe {
  util::UniqueFd read;
  util::UniqueFd write;
};

tl::expected<Pipe, int> make_pipe() {
  int fds[2];
  // Close-on-exec keeps these ends out of other programs started meanwhile; the dup2 actions in
  // start() give the child copies without the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return tl::unexpected(errno);
  return Pipe{util::UniqueFd(fds[0]), util::UniqueFd(fds[1])};
}

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

std::vector<char*> c_strings(const std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  // The pointers borrow from items, which must stay unchanged until the spawn is done. A program
  // with one argument gives three entries, the last one null.
  for (const auto& item : items) out.push_back(const_cast<char*>(item.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

tl::expected<ChildProcess, std::string> ChildProcess::start(const std::string& program,
                                                            const std::vector<std::string>& args,
                                                            const std::vector<std::string>& env,
                                                            const std::string& workdir,
                                                            ChildPipes* pipes) {
  auto in = make_pipe();
  auto out = make_pipe();
  auto err = make_pipe();
  if (!in) return tl::unexpected(util::os_error_text(in.error()));
  if (!out) return tl::unexpected(util::os_error_text(out.error()));
  if (!err) return tl::unexpected(util::os_error_text(err.error()));

  SpawnSetup setup;
  sigset_t all;
  sigfillset(&all);
  // The actions of SIGKILL and SIGSTOP cannot be changed, so both are left out.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  // Group 0 means a new group whose id is the child's pid, which kill() relies on when it signals
  // -pid_.
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  posix_spawn_file_actions_adddup2(&setup.actions, in->read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, out->write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, err->write.get(), STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&setup.actions, workdir.c_str());
  // Descriptors that some library opened without close-on-exec stay ours.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

  std::vector<std::string> argv_strings;
  argv_strings.reserve(args.size() + 1);
  argv_strings.push_back(program);
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  auto argv = c_strings(argv_strings);
  auto envp = c_strings(env);

  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) return tl::unexpected(util::os_error_text(rc));

  util::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd.valid()) {
    // Saved first, as the calls below may overwrite errno. No ChildProcess exists yet to clean up,
    // so the child is killed and reaped by hand.
    const int error = errno;
    ::kill(-pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return tl::unexpected(util::os_error_text(error));
  }
  ::fcntl(pidfd.get(), F_SETFD, FD_CLOEXEC);
  const int flags = ::fcntl(in->write.get(), F_GETFL);
  ::fcntl(in->write.get(), F_SETFL, flags | O_NONBLOCK);

  // The ends not moved out close on return, so the readers get end of file once the child's side
  // has closed its copies.
  pipes->stdin_write = std::move(in->write);
  pipes->stdout_read = std::move(out->read);
  pipes->stderr_read = std::move(err->read);
  return ChildProcess(pid, std::move(pidfd));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), pidfd_(std::move(other.pidfd_)), reaped_(other.reaped_) {
  // Marks the source as done, so its destructor neither kills nor waits for the child that moved.
  other.reaped_ = true;
}

ChildProcess::~ChildProcess() {
  if (reaped_) return;
  kill();
  wait();
}

bool ChildProcess::has_exited() const {
  if (reaped_) return true;
  // A pidfd turns readable when its process ends, and the zero timeout makes this a mere check
  // that leaves the child unreaped.
  pollfd p{pidfd_.get(), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

std::optional<std::int32_t> ChildProcess::wait() {
  if (reaped_) return std::nullopt;
  siginfo_t info{};
  int rc;
  do {
    rc = ::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED);
  } while (rc != 0 && errno == EINTR);
  // Set even when waitid failed, so no later call signals or waits for this pid.
  reaped_ = true;
  if (rc != 0) return std::nullopt;
  if (info.si_code == CLD_EXITED) return info.si_status;
  return std::nullopt;
}

void ChildProcess::kill() const {
  if (reaped_) return;
  ::kill(-pid_, SIGKILL);
  // The leader itself through its pidfd, should it have left its group.
  ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0);
}

}  // namespace kelm::transport
