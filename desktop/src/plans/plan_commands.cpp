/*
 * Binds the three planning commands to the functions that do the work. Each body reads its
 * arguments in turn, returns the first error it meets, and passes the rest on with the application
 * state. Only start_method_session answers with a value, the new key; the other two answer null on
 * success.
 */
#include "plans/plan_commands.h"

#include <memory>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "plans/method_sessions.h"
#include "plans/plan_approval.h"
#include "plans/plan_sessions.h"

namespace kelm::desktop {

void define_plan_commands(Dispatcher& dispatcher) {
  // Captured by value as a shared pointer, so the claims outlive this function and each call of
  // the command sees the same ones.
  auto claims = std::make_shared<PlanStartClaims>();
  dispatcher.define(
      "start_plan_session",
      [claims](const CommandContext& ctx, const CommandArgs& args) -> shell::CommandResult {
        auto id = args.text("id");
        if (!id) return tl::unexpected(id.error());
        auto started = start_plan_session(*ctx.state, *claims, *id);
        if (!started) return tl::unexpected(started.error());
        return nullptr;
      });

  // One counter for all calls: with a counter per call, two sessions started in the same
  // millisecond would get the same key.
  auto keys = std::make_shared<MethodKeys>();
  dispatcher.define(
      "start_method_session",
      [keys](const CommandContext& ctx, const CommandArgs& args) -> shell::CommandResult {
        auto method = args.text("method");
        if (!method) return tl::unexpected(method.error());
        auto target = args.text("target");
        if (!target) return tl::unexpected(target.error());
        auto repo = args.optional_text("repo");
        // Tests only for an error; an absent repo is none inside the result and is passed on as
        // such.
        if (!repo) return tl::unexpected(repo.error());
        auto key = start_method_session(*ctx.state, *keys, *method, *target, *repo);
        if (!key) return tl::unexpected(key.error());
        return *key;
      });

  dispatcher.define("approve_exit_plan_mode",
                    [](const CommandContext& ctx, const CommandArgs& args) -> shell::CommandResult {
                      auto id = args.text("id");
                      if (!id) return tl::unexpected(id.error());
                      auto tool_use_id = args.text("toolUseId");
                      if (!tool_use_id) return tl::unexpected(tool_use_id.error());
                      auto mode = args.text("mode");
                      if (!mode) return tl::unexpected(mode.error());
                      auto approved = approve_exit_plan_mode(*ctx.state, *id, *tool_use_id, *mode);
                      if (!approved) return tl::unexpected(approved.error());
                      return nullptr;
                    });
}

}  // namespace kelm::desktop
