/*
 * Starts the agent as a child process and connects it to its caller through four bounded queues.
 * spawn() vets the extra arguments, settles on an absolute program path, builds the argument list
 * and environment, starts the child, and then hands its pipes to three threads grouped in one
 * ChildTasks. Events flow from those threads to the caller, while user input, control text and
 * kill requests flow back to the supervisor. tasks_mu_ guards the task list and the shutdown flag;
 * spawn() tests that flag both before starting a child and before storing its tasks, because
 * shutdown() may run in between.
 */
#include "transport/embedded.h"

#include <pthread.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "transport/stream_json.h"
#include "transport/tasks.h"

// POSIX leaves it to the program to declare this variable itself.
extern char** environ;

namespace kelm::transport::embedded {

// The whole name is compared, case included, so a longer name that merely begins with one of these
// two is still forwarded.
bool is_forwarded_env_var(std::string_view name) {
  return name != "ANTHROPIC_API_KEY" && name != "ANTHROPIC_AUTH_TOKEN";
}

// spawn() calls this before it starts anything, so a refused argument leaves no process or thread
// to clean up.
std::optional<std::string> forbidden_arg(const std::vector<std::string>& extra_args) {
  for (const auto& arg : extra_args) {
    if (arg == "--bare" || arg == "--dangerously-skip-permissions") return arg;
  }
  return std::nullopt;
}

// Each optional setting adds a flag and its value as two separate elements, and the caller's extra
// arguments come last. With prompt "hi", an mcp_config and one extra argument the list has 7 + 2 +
// 1 = 10 elements.
std::vector<std::string> build_args(const SpawnConfig& config) {
  std::vector<std::string> args = {"-p",          config.prompt,    "--output-format",
                                   "stream-json", "--input-format", "stream-json",
                                   "--verbose"};
  if (config.permission_prompt_tool) {
    args.push_back("--permission-prompt-tool");
    args.push_back(*config.permission_prompt_tool);
  }
  if (config.mcp_config) {
    args.push_back("--mcp-config");
    args.push_back(*config.mcp_config);
  }
  args.insert(args.end(), config.extra_args.begin(), config.extra_args.end());
  return args;
}

std::vector<std::string> child_environment() {
  std::vector<std::string> env;
  // The array ends with a null entry, and environ itself can be null once the environment has been
  // cleared, so both are tested.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    const auto eq = text.find('=');
    // For an entry without "=", eq is npos and substr takes the whole text, which is then judged
    // as the name.
    const std::string_view name = text.substr(0, eq);
    if (is_forwarded_env_var(name)) env.emplace_back(text);
  }
  return env;
}

namespace {

// stat follows symbolic links, so a link to a program counts. The regular-file test is needed
// because a folder also passes access with X_OK when it may be searched.
bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Normalising works on the text alone: "/work/./bin/../agent" becomes "/work/agent". If the
// current folder cannot be determined, the path comes back unchanged.
std::string absolute_of(const std::string& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

}  // namespace

tl::expected<std::string, TransportError> find_program(std::string_view program,
                                                       std::string_view path_value) {
  const std::string name(program);
  if (name.empty()) return tl::unexpected(TransportError::not_found());
  // A name with a slash is checked only where it points and never searched for in path_value.
  if (name.find('/') != std::string::npos) {
    if (!is_executable_file(name)) return tl::unexpected(TransportError::not_found());
    return absolute_of(name);
  }
  std::size_t start = 0;
  // Tries the entries from left to right, and the first match wins. For "/a:/b" the first colon is
  // at 2, so dir is "/a" and start becomes 3; the next search finds no colon and dir takes the
  // rest, "/b".
  for (;;) {
    const auto colon = path_value.find(':', start);
    std::string_view dir =
        path_value.substr(start, colon == std::string_view::npos ? colon : colon - start);
    // An empty PATH entry means the current folder.
    if (dir.empty()) dir = ".";
    std::string candidate;
    candidate.reserve(dir.size() + 1 + name.size());
    candidate.append(dir);
    candidate.push_back('/');
    candidate.append(name);
    if (is_executable_file(candidate)) return absolute_of(candidate);
    // Tested only after the candidate, so the last entry is tried too. After a trailing colon
    // start equals the text's length, which substr accepts and turns into one last empty entry.
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return tl::unexpected(TransportError::not_found());
}

void ChildTasks::log_task_failure(const char* name, const char* what) {
  spdlog::error("transport: {} task failed: {}", name, what);
}

// Both signals go out before the first join, since a thread still waiting for one of them would
// block the loop. The joins must finish before the members go away, because the running tasks hold
// a reference to context_.
ChildTasks::~ChildTasks() {
  context_.stop->notify();
  events_.close();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

EmbeddedTransport::EmbeddedTransport(std::string program, std::shared_ptr<util::Clock> clock)
    : program_(std::move(program)), clock_(std::move(clock)) {}

// An earlier shutdown() does no harm: the second call swaps out an empty list.
EmbeddedTransport::~EmbeddedTransport() { shutdown(); }

void EmbeddedTransport::shutdown() {
  std::vector<std::unique_ptr<ChildTasks>> tasks;
  {
    // The list is only swapped under the lock. Destroying the entries joins threads, and doing
    // that here would make every concurrent spawn() wait for them.
    std::lock_guard lock(tasks_mu_);
    shut_down_ = true;
    tasks.swap(tasks_);
  }
  // Each ChildTasks kills its child's group, reaps the child and joins.
  tasks.clear();
}

namespace {
constexpr const char* kShuttingDown = "kelm is shutting down";
}  // namespace

tl::expected<SpawnedChild, TransportError> EmbeddedTransport::spawn(const SpawnConfig& config) {
  if (auto arg = forbidden_arg(config.extra_args)) {
    return tl::unexpected(TransportError::forbidden_arg(*arg));
  }
  {
    // Saves starting a child that would be ended at once. The lock is not kept during the slow
    // work below, so this answer can be outdated by the time the tasks are stored.
    std::lock_guard lock(tasks_mu_);
    if (shut_down_) return tl::unexpected(TransportError::spawn(kShuttingDown));
  }
  // The program always runs by an absolute path found before the child
  // changes into its work folder, so a `claude` inside a repository never
  // takes the agent's place.
  std::string program = absolute_of(program_);
  // Only a name with a slash keeps the path computed above; a bare name is looked up afresh at
  // each spawn. A failed lookup is reported as a spawn error with the system's ENOENT text, not as
  // NotFound.
  if (program_.find('/') == std::string::npos) {
    const char* path_env = std::getenv("PATH");
    auto found = find_program(program_, path_env ? path_env : "");
    if (!found) return tl::unexpected(TransportError::spawn(util::os_error_text(ENOENT)));
    program = std::move(*found);
  }

  ChildPipes pipes;
  auto child =
      ChildProcess::start(program, build_args(config), child_environment(), config.workdir, &pipes);
  if (!child) return tl::unexpected(TransportError::spawn(child.error()));

  auto [events_tx, events_rx] = util::make_bounded_queue<TransportEvent>(kEventQueueCapacity);
  auto [input_tx, input_rx] = util::make_bounded_queue<UserInput>(kInputQueueCapacity);
  auto [control_tx, control_rx] = util::make_bounded_queue<std::string>(kControlQueueCapacity);
  auto [signal_tx, signal_rx] = util::make_bounded_queue<KillRequest>(kSignalQueueCapacity);
  auto stats = std::make_shared<SharedChildStats>(clock_->mono_now());
  // The pid is copied out here because the child object moves into the supervisor's thread below.
  const auto pid = static_cast<std::uint32_t>(child->pid());
  // Read now, before the supervisor runs: an unreaped child keeps its pid.
  const auto root = bgproc::process_root(pid);

  // The agent ignores the text after -p on stream-json input and waits for a
  // user message, so the prompt goes in as the first one.
  std::optional<std::string> first_line;
  if (!config.prompt.empty()) {
    first_line = stream_json::user_message_line(UserInput{config.prompt, {}});
  }

  // The closer is taken while events_tx is still whole, as the supervisor's lambda later moves it
  // away. It lets ~ChildTasks close the event queue from outside the tasks.
  auto tasks = std::make_unique<ChildTasks>(TaskContext{clock_, std::make_shared<util::EventFd>()},
                                            events_tx.closer());
  // This reference stays valid when the unique_ptr is moved into tasks_, since the ChildTasks
  // object itself does not move.
  const TaskContext& context = tasks->context();
  tasks->start("stdout reader",
               [out = std::move(pipes.stdout_read), stats, tx = events_tx, &context]() mutable {
                 // Named so that profilers tell a child's threads apart.
                 pthread_setname_np(pthread_self(), "kelm-stdout");
                 read_stream_json_stdout(std::move(out), std::move(stats), std::move(tx), context);
               });
  tasks->start("stderr reader",
               [err = std::move(pipes.stderr_read), stats, tx = events_tx, &context]() mutable {
                 pthread_setname_np(pthread_self(), "kelm-stderr");
                 read_child_stderr(std::move(err), std::move(stats), std::move(tx), context);
               });
  // The supervisor becomes sole owner of the child, its stdin and the three receiving queue ends.
  // It also takes the last event sender by move, so spawn() keeps none of its own.
  tasks->start("supervisor", [child = std::move(*child), in = std::move(pipes.stdin_write),
                              input_rx = std::move(input_rx), control_rx = std::move(control_rx),
                              signal_rx = std::move(signal_rx), tx = std::move(events_tx),
                              first_line = std::move(first_line), &context]() mutable {
    // Linux allows 15 characters in a thread name and rejects longer ones; this one has 14.
    pthread_setname_np(pthread_self(), "kelm-supervise");
    write_user_message(std::move(child), std::move(in), std::move(input_rx), std::move(control_rx),
                       std::move(signal_rx), std::move(tx), std::move(first_line), context);
  });
  std::unique_ptr<ChildTasks> refused;
  {
    std::lock_guard lock(tasks_mu_);
    // Checked under the lock that shutdown() takes, so either the flag is seen here or the tasks
    // are in the list before shutdown() swaps it out. No child slips between the two.
    if (shut_down_) {
      refused = std::move(tasks);
    } else {
      // Without this sweep the list would keep an entry for every child ever started until
      // shutdown.
      std::erase_if(tasks_, [](const auto& t) { return t->finished(); });
      tasks_.push_back(std::move(tasks));
    }
  }
  // Handled after the lock is released, because destroying the tasks joins their threads.
  if (refused) {
    // Shut down meanwhile: this child goes the way of the others.
    refused.reset();
    return tl::unexpected(TransportError::spawn(kShuttingDown));
  }
  return SpawnedChild{pid,
                      std::move(input_tx),
                      std::move(control_tx),
                      std::move(signal_tx),
                      std::move(stats),
                      std::move(events_rx),
                      root};
}

}  // namespace kelm::transport::embedded
