#pragma once
// Start-up: everything that lives for the whole process behind the window —
// logging, the two stores (opened, migrated, reset), the recovered agent
// session ids, the agent program, the engine loop, the bridge tasks, the
// optional Linear client — and the command dispatcher that serves the page.
//
// setup() runs once on the GUI thread before the first command. The Backend
// it returns owns every thread it started. The real program never destroys
// it (the process just ends with the window) but calls program_ending(),
// which kills the agents; tests and the harness destroy it, which also ends
// the command tasks and closes the order queue so the engine and the bridge
// tasks end, then joins.
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "commands/task_runner.h"
#include "shell_api/ports.h"
#include "util/clock.h"
#include "util/env.h"

namespace kelm::desktop {

struct SetupOptions {
  util::EnvLookup env = util::process_env();
  std::shared_ptr<util::Clock> clock = util::system_clock();
  // Overrides the PATH lookup of the agent program (tests, the harness).
  std::optional<std::string> agent_program;
};

class Backend final : public shell::CommandDispatcher {
 public:
  ~Backend() override;

  void dispatch(const std::string& name, const nlohmann::json& args,
                shell::CommandReply reply) override;
  // Kills every agent child's process group. Their open gates are not
  // answered: a gate answered at the end would let an agent go on with a
  // denial, unsupervised. The next start shows those sessions interrupted.
  void program_ending() override;

  Dispatcher& dispatcher() { return *dispatcher_; }
  const std::shared_ptr<AppState>& state() const { return state_; }
  TaskRunner& tasks() { return *tasks_; }

 private:
  friend Result<std::shared_ptr<Backend>> setup(shell::App& app, const SetupOptions& options);
  Backend() = default;

  // The destructor ends, in this order: the agents, the wave runners and
  // sign-ins, the command tasks (joined), the dispatcher, the shared state
  // (its order senders), then the long-lived tasks, which end once the order
  // queue and the snapshot channel close.
  std::vector<std::thread> long_lived_;
  std::shared_ptr<AppState> state_;
  std::shared_ptr<selvo::LoopbackCancel> cancel_;
  std::unique_ptr<TaskRunner> tasks_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

Result<std::shared_ptr<Backend>> setup(shell::App& app, const SetupOptions& options = {});

// Defines every command group's bodies on the dispatcher.
void define_all_commands(Dispatcher& dispatcher);

}  // namespace kelm::desktop
