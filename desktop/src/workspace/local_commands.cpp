/*
 * Adapts functions over this machine to the dispatcher's calling form. Each handler reads its
 * named arguments first and returns an argument's error before any work starts, then calls a
 * workspace or bgproc function and turns the outcome into JSON. The handlers keep nothing between
 * calls: the registry, the run store and the transport come from the context's state.
 */
#include "workspace/local_commands.h"

#include "bgproc/bg_commands.h"
#include "commands/app_state.h"
#include "workspace/list_dirs.h"
#include "workspace/open_external.h"
#include "workspace/workspace_files.h"

namespace kelm::desktop {

using nlohmann::ordered_json;

namespace {

shell::CommandResult list_dirs_command(const CommandContext&, const CommandArgs& args) {
  auto prefix = args.text("prefix");
  if (!prefix) return tl::unexpected(prefix.error());
  // Starts as an array, so that no matching folder gives [] and not null.
  ordered_json out = ordered_json::array();
  for (auto& dir : list_dirs(*prefix)) out.push_back(std::move(dir));
  return out;
}

shell::CommandResult workspace_files_command(const CommandContext& ctx, const CommandArgs& args) {
  auto session_id = args.text("sessionId");
  if (!session_id) return tl::unexpected(session_id.error());
  auto query = args.text("query");
  if (!query) return tl::unexpected(query.error());
  auto files = workspace_files(*ctx.state->registry, *session_id, *query);
  if (!files) return tl::unexpected(files.error());
  return to_json(*files);
}

shell::CommandResult open_external_command(const CommandContext& ctx, const CommandArgs& args) {
  auto url = args.text("url");
  if (!url) return tl::unexpected(url.error());
  // A context may carry no app, so the pointer is checked before its opener is used.
  if (ctx.app == nullptr) return fail("open_external: no desktop opener");
  auto opened = open_external(*url, ctx.app->opener);
  if (!opened) return tl::unexpected(opened.error());
  return nullptr;
}

// The session's stored events as JSON texts; an unreadable store gives none,
// which only costs the labels.
std::vector<std::string> stored_event_texts(const AppState& state, const std::string& key) {
  std::vector<std::string> texts;
  auto rows = state.run_store->list_stream_events(key);
  if (!rows) return texts;
  texts.reserve(rows->size());
  for (auto& row : *rows) texts.push_back(std::move(row.event));
  return texts;
}

shell::CommandResult list_bg_processes_command(const CommandContext& ctx, const CommandArgs& args) {
  auto key = args.text("sessionKey");
  if (!key) return tl::unexpected(key.error());
  // One key selects both the root of the process tree and the stored events that go with it.
  auto root = ctx.state->transport->child_root(*key);
  return bgproc::to_json(bgproc::list_bg_processes(root, stored_event_texts(*ctx.state, *key)));
}

shell::CommandResult kill_bg_process_command(const CommandContext& ctx, const CommandArgs& args) {
  auto key = args.text("sessionKey");
  if (!key) return tl::unexpected(key.error());
  auto pid = args.u32("pid");
  if (!pid) return tl::unexpected(pid.error());
  // The root is asked for again at this moment and not carried over from an earlier listing, so
  // the pid goes together with the root the transport reports now.
  auto killed = bgproc::kill_bg_process(ctx.state->transport->child_root(*key), *pid);
  if (!killed) return tl::unexpected(killed.error());
  return nullptr;
}

}  // namespace

// The handlers have internal linkage, so other files reach them through the names bound here.
void define_local_commands(Dispatcher& d) {
  d.define("list_dirs", list_dirs_command);
  d.define("workspace_files", workspace_files_command);
  d.define("open_external", open_external_command);
  d.define("list_bg_processes", list_bg_processes_command);
  d.define("kill_bg_process", kill_bg_process_command);
}

}  // namespace kelm::desktop
