#pragma once
// The three tasks of one agent child and the object that owns their threads.
// Each task holds its own sending end of the child's event queue, so the
// queue closes when all three have ended.
//
// A child counts as ended only when it is reaped and both readers are done,
// and its Exit is the last event: the supervisor reaps it, tells the readers
// (ChildEnd), waits until both have delivered what its pipes still held, and
// only then reports the exit. A reader whose pipe is still held open after the
// reap (by something the child started) takes what the pipe holds at that
// moment and ends instead of waiting for an end of file that may never come.
#include <atomic>
#include <cstddef>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "transport/child_process.h"
#include "transport/types.h"
#include "util/clock.h"
#include "util/unique_fd.h"

namespace kelm::transport::embedded {

// A line of stdout longer than this (without its line ending) is not parsed.
inline constexpr std::size_t kMaxLineBytes = 8 * 1024 * 1024;
inline constexpr std::size_t kStdoutBufferBytes = 64 * 1024;
inline constexpr std::size_t kStderrBufferBytes = 16 * 1024;
// The most stdout lines the reader hands on at once.
inline constexpr std::size_t kStdoutLineBatch = 64;

// How the tasks of one child tell each other about its end. Any thread.
class ChildEnd {
 public:
  // Supervisor: the child is reaped. Stays readable from then on.
  void mark_reaped() const { reaped_.notify(); }
  int reaped_fd() const { return reaped_.fd(); }
  // A reader that can no longer read asks the supervisor to kill the child,
  // which would otherwise block on a full pipe and never end.
  void ask_kill() const { kill_.notify(); }
  int kill_fd() const { return kill_.fd(); }
  void drain_kill() const { kill_.drain(); }
  // Each reader once, at its end; the supervisor waits for both.
  void reader_done() { readers_.count_down(); }
  void wait_readers() { readers_.wait(); }

 private:
  util::EventFd reaped_;
  util::EventFd kill_;
  std::latch readers_{2};
};

// Shared by a child's tasks: the shutdown signal of the owning transport and
// the child's end.
struct TaskContext {
  std::shared_ptr<util::Clock> clock;
  std::shared_ptr<util::EventFd> stop;  // readable once the transport shuts down
  std::shared_ptr<ChildEnd> end = std::make_shared<ChildEnd>();
};

void read_stream_json_stdout(util::UniqueFd out, std::shared_ptr<SharedChildStats> stats,
                             util::Sender<TransportEvent> events, const TaskContext& context);

void read_child_stderr(util::UniqueFd err, std::shared_ptr<SharedChildStats> stats,
                       util::Sender<TransportEvent> events, const TaskContext& context);

// The supervisor: writes `first_line` (if any), then queued inputs and
// control texts to stdin, passes kill requests on, and reports the exit once
// the child is reaped and both readers are done. A failed write to stdin
// kills the child: an agent that cannot be told anything any more must not
// keep a launch slot.
void write_user_message(ChildProcess child, util::UniqueFd in, util::Receiver<UserInput> input,
                        util::Receiver<std::string> control, util::Receiver<KillRequest> signal,
                        util::Sender<TransportEvent> events, std::optional<std::string> first_line,
                        const TaskContext& context);

// Owns the three threads of one child. Destroying it shuts the tasks down:
// the child's process group is killed if the child still runs, and every
// thread is joined.
class ChildTasks {
 public:
  ChildTasks(TaskContext context, util::QueueCloser<TransportEvent> events)
      : context_(std::move(context)), events_(std::move(events)) {}
  ~ChildTasks();
  ChildTasks(const ChildTasks&) = delete;
  ChildTasks& operator=(const ChildTasks&) = delete;

  // Runs `body` on a new thread; exceptions are logged and contained.
  template <typename Body>
  void start(const char* name, Body body) {
    threads_[started_++] = std::jthread([this, name, body = std::move(body)]() mutable {
      run_contained(name, body);
      finished_.fetch_add(1);
    });
  }

  bool finished() const { return finished_.load() == started_; }
  const TaskContext& context() const { return context_; }

 private:
  template <typename Body>
  static void run_contained(const char* name, Body& body) {
    try {
      body();
    } catch (const std::exception& e) {
      log_task_failure(name, e.what());
    } catch (...) {
      log_task_failure(name, "unknown exception");
    }
  }
  static void log_task_failure(const char* name, const char* what);

  TaskContext context_;
  util::QueueCloser<TransportEvent> events_;
  std::jthread threads_[3];
  int started_ = 0;
  std::atomic<int> finished_ = 0;
};

}  // namespace kelm::transport::embedded
