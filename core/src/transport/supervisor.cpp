#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <random>

#include "transport/stream_json.h"
#include "transport/tasks.h"

namespace kelm::transport::embedded {
namespace {

// SIGPIPE of a write to a child that closed its stdin must not end this
// process: the supervisor thread blocks it and swallows the pending signal
// after each failed write, so the write error comes back as EPIPE.
void block_sigpipe_on_this_thread() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void swallow_pending_sigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  const timespec zero{0, 0};
  while (sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {
  }
}

// The child's stdin with at most one line in flight: a line is written whole
// before the next one starts, so lines never interleave.
class StdinWriter {
 public:
  explicit StdinWriter(util::UniqueFd fd) : fd_(std::move(fd)) {}

  bool busy() const { return offset_ < line_.size(); }
  bool open() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  void close() { fd_.reset(); }

  void begin(std::string line) {
    line_ = std::move(line);
    line_.push_back('\n');
    offset_ = 0;
  }

  // Writes what the pipe takes now. An error ends the line and is returned.
  std::optional<std::string> write_some() {
    while (busy()) {
      if (!fd_.valid()) return finish_with("Bad file descriptor");
      const ssize_t n = ::write(fd_.get(), line_.data() + offset_, line_.size() - offset_);
      if (n >= 0) {
        offset_ += static_cast<size_t>(n);
        continue;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return std::nullopt;
      const int error = errno;
      if (error == EPIPE) swallow_pending_sigpipe();
      return finish_with(util::os_error_text(error));
    }
    line_.clear();
    offset_ = 0;
    return std::nullopt;
  }

 private:
  std::optional<std::string> finish_with(std::string error) {
    line_.clear();
    offset_ = 0;
    return error;
  }

  util::UniqueFd fd_;
  std::string line_;
  std::size_t offset_ = 0;
};

enum Source { kExit, kKill, kInput, kControl, kSourceCount };

// The end of a child: kills its group when asked to, reaps it, lets both
// readers take what its pipes still hold, and only then reports the exit, so
// that Exit is the child's last event.
void finish(ChildProcess& child, bool kill, util::Sender<TransportEvent>& events,
            const TaskContext& context, bool wait_for_room) {
  if (kill) child.kill();
  const auto code = child.wait();
  context.end->mark_reaped();
  context.end->wait_readers();
  if (wait_for_room) {
    events.send(event::Exit{code});
  } else {
    events.try_send(event::Exit{code});
  }
}

}  // namespace

void write_user_message(ChildProcess child, util::UniqueFd in, util::Receiver<UserInput> input,
                        util::Receiver<std::string> control, util::Receiver<KillRequest> signal,
                        util::Sender<TransportEvent> events, std::optional<std::string> first_line,
                        const TaskContext& context) {
  block_sigpipe_on_this_thread();
  auto wake = std::make_shared<util::EventFd>();
  auto hook = [wake] { wake->notify(); };
  input.set_wake_hook(hook);
  control.set_wake_hook(hook);
  signal.set_wake_hook(hook);
  // The queues outlive this task inside the live-child table; drop the hook
  // so that they do not keep the eventfd open.
  struct HookReset {
    util::Receiver<UserInput>& input;
    util::Receiver<std::string>& control;
    util::Receiver<KillRequest>& signal;
    ~HookReset() {
      input.set_wake_hook(nullptr);
      control.set_wake_hook(nullptr);
      signal.set_wake_hook(nullptr);
    }
  } hook_reset{input, control, signal};

  StdinWriter writer(std::move(in));
  bool input_open = true, control_open = true, signal_open = true;
  std::minstd_rand rng(std::random_device{}());
  // A child whose stdin fails cannot be told anything any more: it is
  // killed, and it ends (for the engine) when it is reaped.
  auto report_write = [&](std::optional<std::string> error) {
    if (!error) return;
    events.send(event::Error{"stdin: " + *error});
    child.kill();
  };
  if (first_line) {
    writer.begin(std::move(*first_line));
    report_write(writer.write_some());
  }

  for (;;) {
    wake->drain();
    bool handled = false;
    const int start = static_cast<int>(rng() % kSourceCount);
    for (int k = 0; k < kSourceCount && !handled; ++k) {
      switch ((start + k) % kSourceCount) {
        case kExit:
          if (child.has_exited()) {
            finish(child, false, events, context, true);
            return;
          }
          break;
        case kKill: {
          if (!signal_open) break;
          std::optional<KillRequest> request;
          const auto status = signal.try_receive(request);
          if (status == util::ReceiveStatus::kItem) {
            child.kill();
            handled = true;
          } else if (status == util::ReceiveStatus::kClosed) {
            signal_open = false;
          }
          break;
        }
        case kInput: {
          if (!input_open || writer.busy()) break;
          std::optional<UserInput> item;
          const auto status = input.try_receive(item);
          if (status == util::ReceiveStatus::kItem) {
            writer.begin(stream_json::user_message_line(*item));
            handled = true;
          } else if (status == util::ReceiveStatus::kClosed) {
            input_open = false;
          }
          break;
        }
        case kControl: {
          if (!control_open || writer.busy()) break;
          std::optional<std::string> item;
          const auto status = control.try_receive(item);
          if (status == util::ReceiveStatus::kItem) {
            writer.begin(std::move(*item));
            handled = true;
          } else if (status == util::ReceiveStatus::kClosed) {
            control_open = false;
          }
          break;
        }
      }
    }
    if (writer.busy()) {
      report_write(writer.write_some());
      // A finished line frees the input and control sources, which this
      // round skipped: look at them again before sleeping.
      if (!writer.busy()) handled = true;
    }
    // Nobody can send to this child any more (its entry was replaced or
    // dropped): close its stdin so that it ends by itself.
    if (!input_open && !control_open && !writer.busy() && writer.open()) writer.close();
    if (handled) continue;

    pollfd fds[5] = {{child.pidfd(), POLLIN, 0},
                     {wake->fd(), POLLIN, 0},
                     {context.stop->fd(), POLLIN, 0},
                     {context.end->kill_fd(), POLLIN, 0},
                     {writer.busy() ? writer.fd() : -1, POLLOUT, 0}};
    const int rc = ::poll(fds, 5, -1);
    if (rc < 0 && errno != EINTR) {
      events.send(event::Error{"supervisor: " + util::os_error_text(errno)});
      finish(child, true, events, context, true);
      return;
    }
    if (fds[2].revents != 0) {
      finish(child, true, events, context, false);
      return;
    }
    if (fds[3].revents != 0) {
      context.end->drain_kill();
      child.kill();
    }
  }
}

}  // namespace kelm::transport::embedded
