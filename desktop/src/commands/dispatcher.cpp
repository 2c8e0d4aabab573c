/*
 * Routes a command by name to its body and sees that the caller gets an answer. The constructor
 * makes an entry without a body for each row of the command table; define() fills in the bodies
 * and the register calls supply the shared context. dispatch() passes through invoke_handler(),
 * which runs the body on the spot or in a task, and run_body() turns unmet needs and
 * std::exceptions into error results.
 */
#include "commands/dispatcher.h"

#include <fmt/format.h>

#include <exception>

namespace kelm::desktop {

using nlohmann::json;

// Entries come from this table alone, so a command without a row can be neither defined nor
// called.
const std::vector<CommandTraits>& command_table() {
  using M = CommandMode;
  static const std::vector<CommandTraits> table = {
      {"list_sessions", M::kSync, true, false},
      {"list_views", M::kSync, true, false},
      {"save_view", M::kSync, true, false},
      {"delete_view", M::kSync, true, false},
      {"get_view_display", M::kSync, true, false},
      {"save_view_display", M::kSync, true, false},
      {"snapshot_now", M::kSync, true, false},
      {"core_version", M::kSync, false, false},
      {"list_dirs", M::kSync, false, false},
      {"workspace_files", M::kSync, true, false},
      {"open_external", M::kSync, false, false},
      {"toggle_archive", M::kSync, true, false},
      {"rename_session", M::kSync, true, false},
      {"session_events", M::kSync, true, false},
      {"create_draft", M::kAsync, true, false},
      {"set_session_target", M::kAsync, true, false},
      {"send_input", M::kAsync, true, false},
      {"resolve_gate", M::kAsync, true, false},
      {"stop_session", M::kAsync, true, false},
      {"delete_session", M::kAsync, true, false},
      {"resume_session", M::kAsync, true, false},
      {"set_autonomy", M::kAsync, true, false},
      {"list_bg_processes", M::kSync, true, false},
      {"kill_bg_process", M::kSync, true, false},
      {"start_plan_session", M::kAsync, true, false},
      {"start_method_session", M::kAsync, true, false},
      {"approve_exit_plan_mode", M::kAsync, true, false},
      {"linear_tree", M::kAsync, true, false},
      {"linear_project_issues", M::kAsync, true, false},
      {"linear_lookup_issue", M::kAsync, true, false},
      {"handoff_save", M::kAsync, true, false},
      {"handoff_list", M::kSync, false, false},
      {"handoff_resume", M::kAsync, true, false},
      {"secret_get", M::kAsync, false, false},
      {"secret_set", M::kAsync, false, false},
      {"secret_delete", M::kAsync, false, false},
      {"dravo_loopback_authorize", M::kAsync, false, true},
      {"dravo_cancel_loopback", M::kSync, false, true},
  };
  return table;
}

Dispatcher::Dispatcher(TaskRunner& tasks, shell::App* app) : tasks_(tasks) {
  ctx_.app = app;
  for (const auto& traits : command_table()) {
    entries_.emplace(std::string(traits.name), Entry{traits, nullptr});
  }
}

void Dispatcher::register_state(std::shared_ptr<AppState> state) {
  // The first registration wins; later ones are ignored. An async command copies the context when
  // it is spawned, so a registration after that does not reach it.
  if (!ctx_.state) ctx_.state = std::move(state);
}

void Dispatcher::register_cancel(std::shared_ptr<selvo::LoopbackCancel> cancel) {
  if (!ctx_.cancel) ctx_.cancel = std::move(cancel);
}

bool Dispatcher::define(std::string_view name, CommandBody body) {
  auto it = entries_.find(name);
  // False means the name has no table row, and the body is dropped. Defining a known name again
  // replaces its body.
  if (it == entries_.end()) return false;
  it->second.body = std::move(body);
  return true;
}

shell::CommandResult Dispatcher::run_body(const Entry& entry, const CommandContext& ctx,
                                          const std::string& name, const json& args) {
  // Needs are checked before the body runs, so a body whose traits ask for state or cancel can use
  // them without a null test.
  if (entry.traits.takes_state && !ctx.state) {
    return fail(fmt::format("state not managed for field `state` on command `{}`", name));
  }
  if (entry.traits.takes_cancel && !ctx.cancel) {
    return fail(fmt::format("state not managed for field `cancel` on command `{}`", name));
  }
  if (!entry.body) return fail(fmt::format("command {} is not available", name));
  try {
    CommandArgs reader(name, args);
    return entry.body(ctx, reader);
  } catch (const std::exception& e) {
    // The caller still gets a reply when a body throws, with the command name before the
    // exception's text.
    return fail(fmt::format("{}: {}", name, e.what()));
  }
}

// Returns false only for an unknown name, and then respond has not been called; the caller must
// answer itself.
bool Dispatcher::invoke_handler(const std::string& name, json args, Responder respond) {
  auto it = entries_.find(name);
  if (it == entries_.end()) return false;
  const Entry& entry = it->second;
  // Sync bodies run on the calling thread and respond before this returns, so a slow one holds up
  // the caller.
  if (entry.traits.mode == CommandMode::kSync) {
    respond(run_body(entry, ctx_, name, args));
    return true;
  }
  // The task keeps its own copy of the entry: it must not depend on the
  // dispatcher living as long as it runs.
  tasks_.spawn([entry, ctx = ctx_, name, args = std::move(args), respond = std::move(respond)] {
    respond(run_body(entry, ctx, name, args));
  });
  return true;
}

}  // namespace kelm::desktop

namespace kelm::desktop {

void Dispatcher::dispatch(const std::string& name, const nlohmann::json& args,
                          shell::CommandReply reply) {
  // The reply is shared because two paths need it: the responder handed to invoke_handler, and the
  // error below. Only one of them uses it, since a false return means the responder was never
  // called.
  auto shared = std::make_shared<shell::CommandReply>(std::move(reply));
  bool handled =
      invoke_handler(name, args, [shared](shell::CommandResult r) { (*shared)(std::move(r)); });
  if (!handled) (*shared)(fail(fmt::format("command {} not found", name)));
}

}  // namespace kelm::desktop
