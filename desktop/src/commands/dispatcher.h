#pragma once
// The command surface of the web UI: 38 named commands, each either run at
// once on the calling (GUI) thread or started as a background task. Every call
// is answered exactly once, with its JSON result or one error text.
//
// The table of names, modes and shared-state needs is fixed here; the bodies
// are defined by the command groups (sessions, views, Linear, ...) through
// define(). Thread: invoke_handler() on the GUI thread; responders may run on
// any thread (the shell marshals answers back to the page).
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/command_args.h"
#include "commands/task_runner.h"
#include "selvo/loopback_cancel.h"
#include "shell_api/ports.h"
#include "util/result.h"

namespace kelm::desktop {

struct AppState;

// The shared states a command body may take, and the shell it runs in (its
// window, opener and event bus), which every command may reach.
struct CommandContext {
  std::shared_ptr<AppState> state;
  std::shared_ptr<selvo::LoopbackCancel> cancel;
  shell::App* app = nullptr;
};

// Results are ordered JSON so records keep their declared key order.
using CommandBody = std::function<shell::CommandResult(const CommandContext&, const CommandArgs&)>;
using Responder = shell::CommandReply;

enum class CommandMode { kSync, kAsync };

struct CommandTraits {
  std::string_view name;
  CommandMode mode;
  bool takes_state;
  bool takes_cancel;
};

// The 38 commands in table order.
const std::vector<CommandTraits>& command_table();

class Dispatcher : public shell::CommandDispatcher {
 public:
  explicit Dispatcher(TaskRunner& tasks, shell::App* app = nullptr);

  // Registering a state a second time keeps the first (the new one is dropped).
  void register_state(std::shared_ptr<AppState> state);
  void register_cancel(std::shared_ptr<selvo::LoopbackCancel> cancel);

  // Sets the body of a command of the table. Returns false for a name that
  // is not in the table.
  bool define(std::string_view name, CommandBody body);

  // Picks the command by its exact name. Returns false, touching nothing,
  // when the name is not a command; otherwise the responder is called once,
  // before return for synchronous commands, from a task for asynchronous ones.
  bool invoke_handler(const std::string& name, nlohmann::json args, Responder respond);

  // The shell's entry: like invoke_handler, but an unknown name is answered
  // with an error so the page's call never hangs.
  void dispatch(const std::string& name, const nlohmann::json& args, shell::CommandReply reply) override;

 private:
  struct Entry {
    CommandTraits traits;
    CommandBody body;
  };
  static shell::CommandResult run_body(const Entry& entry, const CommandContext& ctx,
                                         const std::string& name, const nlohmann::json& args);

  TaskRunner& tasks_;
  std::map<std::string, Entry, std::less<>> entries_;  // constant after setup
  CommandContext ctx_;                                   // set by setup on the GUI thread
};

}  // namespace kelm::desktop
