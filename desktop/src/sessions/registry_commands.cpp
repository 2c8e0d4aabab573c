/*
 * Binds command names to small functions over the registry, the snapshot channel and the core
 * version. Each handler reads its arguments first and returns at the first error, so the registry
 * is not called with a missing or malformed one. Errors are passed on as they come, listings
 * become JSON arrays, and commands with nothing to report answer null.
 */
#include "sessions/registry_commands.h"

#include "commands/app_state.h"
#include "commands/command_records.h"
#include "orchestrator/snapshot.h"
#include "selvo/loopback_records.h"
#include "util/version.h"

namespace kelm::desktop {

using nlohmann::ordered_json;

namespace {

shell::CommandResult list_sessions(const CommandContext& ctx, const CommandArgs&) {
  auto sessions = ctx.state->registry->list_sessions();
  if (!sessions) return tl::unexpected(sessions.error());
  // Starts as an array, so a registry without sessions answers [] and not null.
  ordered_json out = ordered_json::array();
  for (const auto& record : *sessions) out.push_back(registry::to_json(record));
  return out;
}

shell::CommandResult list_views(const CommandContext& ctx, const CommandArgs&) {
  auto views = ctx.state->registry->list_views();
  if (!views) return tl::unexpected(views.error());
  ordered_json out = ordered_json::array();
  for (const auto& view : *views) out.push_back(registry::to_json(view));
  return out;
}

shell::CommandResult save_view(const CommandContext& ctx, const CommandArgs& args) {
  auto member = args.member("view");
  if (!member) return tl::unexpected(member.error());
  auto view = read_view_def(**member);
  // The reader's error speaks of the view's content; args.invalid ties it to the argument "view"
  // before it goes back to the caller.
  if (!view) return tl::unexpected(args.invalid("view", view.error().message));
  auto saved = ctx.state->registry->save_view(*view);
  if (!saved) return tl::unexpected(saved.error());
  return nullptr;
}

shell::CommandResult delete_view(const CommandContext& ctx, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return tl::unexpected(id.error());
  auto deleted = ctx.state->registry->delete_view(*id);
  if (!deleted) return tl::unexpected(deleted.error());
  return nullptr;
}

shell::CommandResult get_view_display(const CommandContext& ctx, const CommandArgs& args) {
  auto view_id = args.text("viewId");
  if (!view_id) return tl::unexpected(view_id.error());
  auto config = ctx.state->registry->get_view_display(*view_id);
  if (!config) return tl::unexpected(config.error());
  // A failed read has already returned above, so what arrives here is the registry's answer, which
  // may be that there is no text.
  return selvo::optional_text_json(*config);
}

shell::CommandResult save_view_display(const CommandContext& ctx, const CommandArgs& args) {
  auto view_id = args.text("viewId");
  if (!view_id) return tl::unexpected(view_id.error());
  // Both arguments are read before the save, so a bad config leaves the stored display as it was.
  auto config = args.text("config");
  if (!config) return tl::unexpected(config.error());
  auto saved = ctx.state->registry->save_view_display(*view_id, *config);
  if (!saved) return tl::unexpected(saved.error());
  return nullptr;
}

// Reads the current value without marking it seen, so the snapshot bridge
// still notices the change; the JSON is written after the copy is released.
shell::CommandResult snapshot_now(const CommandContext& ctx, const CommandArgs&) {
  // Shared ownership keeps this snapshot alive while it is cloned, even if the channel moves on to
  // a newer one.
  std::shared_ptr<const orchestrator::Snapshot> current = ctx.state->snapshots.peek();
  // An empty channel is an error here, whereas session_bodies::current_snapshot answers the same
  // case with an empty Snapshot.
  if (!current) return fail("snapshot channel closed");
  return orchestrator::clone_snapshot(*current);
}

shell::CommandResult core_version(const CommandContext&, const CommandArgs&) {
  return ordered_json(std::string(kelm::core_version()));
}

}  // namespace

// The names are what callers dispatch by, so renaming one here breaks its callers even though the
// function still compiles.
void define_registry_commands(Dispatcher& d) {
  d.define("list_sessions", list_sessions);
  d.define("list_views", list_views);
  d.define("save_view", save_view);
  d.define("delete_view", delete_view);
  d.define("get_view_display", get_view_display);
  d.define("save_view_display", save_view_display);
  d.define("snapshot_now", snapshot_now);
  d.define("core_version", core_version);
}

}  // namespace kelm::desktop
