#pragma once
// EmbeddedTransport: starts the agent program as a child process with pipes
// and runs its three tasks (stdout reader, stderr reader, supervisor) on
// plain threads. The transport owns those threads; its destructor kills the
// children still running and joins every task. spawn() may be called from any
// thread.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "transport/mod.h"
#include "util/clock.h"

namespace kelm::transport::embedded {

// False for exactly "ANTHROPIC_API_KEY" and "ANTHROPIC_AUTH_TOKEN".
bool is_forwarded_env_var(std::string_view name);

// The refused extra arguments, checked in list order: the first refused one.
std::optional<std::string> forbidden_arg(const std::vector<std::string>& extra_args);

// The argument list after the program name, in the agent's fixed order.
std::vector<std::string> build_args(const SpawnConfig& config);

// The process's own environment ("NAME=value" entries, raw bytes) without the
// entries whose name is not forwarded.
std::vector<std::string> child_environment();

// Looks the program up on `path_value` (a PATH text) and returns an absolute
// path; a name with a slash is made absolute against the current folder.
// NotFound when no executable file matches.
tl::expected<std::string, TransportError> find_program(std::string_view program,
                                                       std::string_view path_value);

class ChildTasks;

class EmbeddedTransport final : public Transport {
 public:
  // `program`: the agent program, an absolute path or a bare name that is
  // resolved to an absolute path on this process's PATH at each spawn.
  explicit EmbeddedTransport(std::string program,
                             std::shared_ptr<util::Clock> clock = util::system_clock());
  ~EmbeddedTransport() override;

  tl::expected<SpawnedChild, TransportError> spawn(const SpawnConfig& config) override;
  void shutdown() override;

  const std::string& program() const { return program_; }

 private:
  const std::string program_;
  const std::shared_ptr<util::Clock> clock_;
  std::mutex tasks_mu_;
  std::vector<std::unique_ptr<ChildTasks>> tasks_;  // guarded by tasks_mu_
  bool shut_down_ = false;                          // guarded by tasks_mu_
};

}  // namespace kelm::transport::embedded
