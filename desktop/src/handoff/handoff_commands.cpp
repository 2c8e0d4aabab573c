/*
 * Binds three command names to handlers that call the handoff and launch functions and answer in
 * JSON. The handlers keep no state of their own, and those that can fail return at the first
 * error, so a later step runs only after the earlier ones succeeded.
 */
#include "handoff/handoff_commands.h"

#include "commands/app_state.h"
#include "handoff/handoff.h"
#include "handoff/handoff_files.h"
#include "workspace/launch.h"
#include "workspace/repo_folders.h"

namespace kelm::desktop {

using nlohmann::ordered_json;

namespace {

shell::CommandResult handoff_save(const CommandContext& ctx, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return tl::unexpected(id.error());
  auto path = write_handoff(*ctx.state, *id);
  if (!path) return tl::unexpected(path.error());
  return ordered_json(*path);
}

shell::CommandResult handoff_list(const CommandContext&, const CommandArgs&) {
  ordered_json out = ordered_json::array();
  // A base folder that cannot be listed gives an empty array, not an error.
  for (const auto& entry : list_handoff_notes(repo_dir(""))) out.push_back(to_json(entry));
  return out;
}

shell::CommandResult handoff_resume(const CommandContext& ctx, const CommandArgs& args) {
  auto repo = args.text("repo");
  if (!repo) return tl::unexpected(repo.error());
  auto issue = args.text("issue");
  if (!issue) return tl::unexpected(issue.error());
  const AppState& state = *ctx.state;

  // The session has to exist first, since its id becomes the launch key. Issue "K-7" creates
  // "resume K-7" and sends "/linear:resume K-7", the same command the note of that issue quotes.
  auto created =
      state.registry->create_session("resume " + *issue, "Issue", *issue, {*repo}, "", "task");
  if (!created) return tl::unexpected(created.error());
  const std::string id = created->id;
  if (auto marked = state.registry->mark_executing(id); !marked) {
    return tl::unexpected(marked.error());
  }

  LaunchSpec spec;
  spec.key = id;
  spec.workdir = repo_dir(*repo);
  spec.first_message = "/linear:resume " + *issue;
  spec.repo = *repo;
  spec.issue = *issue;
  // The status text below is set only once the start was sent; its result is dropped, so the
  // caller still gets the id.
  if (auto sent = send_start(state, spec); !sent) return tl::unexpected(sent.error());

  (void)state.registry->set_status(id, "executing", "resume из handoff");
  return ordered_json(id);
}

}  // namespace

void define_handoff_commands(Dispatcher& d) {
  d.define("handoff_save", handoff_save);
  d.define("handoff_list", handoff_list);
  d.define("handoff_resume", handoff_resume);
}

}  // namespace kelm::desktop
