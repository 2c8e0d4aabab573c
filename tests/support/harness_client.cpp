/*
 * Runs the harness as a child process and talks to it over two pipes, one JSON object per line.
 * The constructor spawns it and starts a reader thread, which sorts the child's lines into the
 * setup result, events and answers keyed by id. Callers send on the test thread and then sleep on
 * changed_ until the reader has stored what they wait for or has seen the end of output. finish()
 * shuts this down in order and may be called more than once.
 */
#include "harness_client.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <stdexcept>

extern char** environ;

namespace kelm::testing {

namespace {

std::vector<std::string> child_environment(const HarnessOptions& options) {
  // Inherited variables that are replaced or unset are left out first, so "HOME=/x" in options.env
  // does not end up beside the old HOME. A name listed in both env and unset is present with the
  // env value.
  std::set<std::string> overridden;
  for (const auto& entry : options.env) overridden.insert(entry.substr(0, entry.find('=')));
  for (const auto& name : options.unset) overridden.insert(name);
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (overridden.count(entry.substr(0, entry.find('='))) == 0) out.push_back(entry);
  }
  for (const auto& entry : options.env) out.push_back(entry);
  return out;
}

void write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace

HarnessClient::HarnessClient(HarnessOptions options) {
  int in_pipe[2];
  int out_pipe[2];
  // The child must not inherit the parent's pipe ends: with its own copy of the write end of its
  // input it would never see that input close. dup2 clears the close-on-exec flag on 0 and 1.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("harness: pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);

  std::vector<std::string> args = {KELM_HARNESS, "--data-dir", options.data_dir.string()};
  if (!options.agent_program.empty()) {
    args.push_back("--agent");
    args.push_back(options.agent_program);
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env = child_environment(options);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int rc = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  // The child's ends are closed here next, as the reader sees the end of output only once no
  // writer is left, this process included.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  to_child_ = in_pipe[1];
  from_child_ = out_pipe[0];
  if (rc != 0) {
    ::close(to_child_);
    ::close(from_child_);
    to_child_ = from_child_ = -1;
    pid_ = -1;
    setup_error_ = std::string("harness: spawn failed: ") + std::strerror(rc);
    return;
  }
  reader_ = std::thread([this] { read_loop(); });
  std::unique_lock lock(mu_);
  changed_.wait_for(lock, std::chrono::seconds(60), [&] { return setup_seen_ || eof_; });
  if (!setup_seen_ && setup_error_.empty()) setup_error_ = "harness: no setup line";
}

HarnessClient::~HarnessClient() { finish(); }

void HarnessClient::read_loop() {
  std::string buffer;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(from_child_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    size_t nl;
    // A read can bring several lines or part of one; an unfinished line stays in buffer for the
    // next read.
    while ((nl = buffer.find('\n')) != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      auto parsed = nlohmann::json::parse(line, nullptr, false);
      if (parsed.is_discarded() || !parsed.is_object()) continue;
      std::lock_guard lock(mu_);
      if (parsed.contains("setup")) {
        setup_seen_ = true;
        setup_ok_ = parsed["setup"].get<bool>();
        if (!setup_ok_) setup_error_ = parsed.value("error", "");
      } else if (parsed.contains("event")) {
        events_.push_back(parsed);
      } else if (parsed.contains("id") && parsed["id"].is_number_integer()) {
        HarnessAnswer answer;
        answer.raw_line = line;
        answer.ok = parsed.value("ok", false);
        if (answer.ok) {
          answer.value = parsed.value("value", nlohmann::json());
        } else {
          answer.error = parsed["error"].is_string() ? parsed["error"].get<std::string>() : parsed["error"].dump();
        }
        answers_[parsed["id"].get<int>()] = std::move(answer);
      }
      changed_.notify_all();
    }
  }
  std::lock_guard lock(mu_);
  eof_ = true;
  changed_.notify_all();
}

int HarnessClient::send(const std::string& cmd, const nlohmann::json& args) {
  int id = next_id_++;
  nlohmann::json line = {{"id", id}, {"cmd", cmd}, {"args", args}};
  if (to_child_ >= 0) write_all(to_child_, line.dump() + "\n");
  return id;
}

HarnessAnswer HarnessClient::wait_answer(int id, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // The wait also ends on eof_, so the second test tells an answer from the end of output. An
  // answer stored before the end is still returned.
  if (!changed_.wait_for(lock, timeout, [&] { return answers_.count(id) > 0 || eof_; }) ||
      answers_.count(id) == 0) {
    return HarnessAnswer{false, nullptr, "harness: no answer", ""};
  }
  HarnessAnswer answer = std::move(answers_[id]);
  answers_.erase(id);
  return answer;
}

HarnessAnswer HarnessClient::call(const std::string& cmd, const nlohmann::json& args,
                                  std::chrono::milliseconds timeout) {
  return wait_answer(send(cmd, args), timeout);
}

std::vector<nlohmann::json> HarnessClient::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<nlohmann::json> HarnessClient::payloads(const std::string& event) const {
  std::lock_guard lock(mu_);
  std::vector<nlohmann::json> out;
  for (const auto& e : events_) {
    if (e["event"] == event) out.push_back(e["payload"]);
  }
  return out;
}

std::optional<nlohmann::json> HarnessClient::wait_event(const std::string& event,
                                                        const std::function<bool(const nlohmann::json&)>& match,
                                                        std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // Kept across wake-ups, so an event is matched once per call. match runs with mu_ held and must
  // not call events() or payloads() on this client, which would lock it again.
  size_t scanned = 0;
  std::optional<nlohmann::json> found;
  auto scan = [&] {
    for (; scanned < events_.size(); ++scanned) {
      const auto& e = events_[scanned];
      if (e["event"] == event && match(e["payload"])) {
        found = e["payload"];
        return true;
      }
    }
    return eof_;
  };
  changed_.wait_for(lock, timeout, scan);
  return found;
}

int HarnessClient::finish() {
  if (exit_status_) return *exit_status_;
  // Closing its input tells the child to stop. Its output is then read to the end before waitpid,
  // so it cannot block on a full pipe, and from_child_ stays open until the reader has ended.
  if (to_child_ >= 0) {
    ::close(to_child_);
    to_child_ = -1;
  }
  if (reader_.joinable()) reader_.join();
  if (from_child_ >= 0) {
    ::close(from_child_);
    from_child_ = -1;
  }
  int status = 0;
  if (pid_ > 0) {
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  // A child killed by signal 9 gives 137, as a shell reports it; exit code 3 gives 3.
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return *exit_status_;
}

}  // namespace kelm::testing
