// The session commands that work on the registry and the stored events.
#include <cstdint>
#include <optional>
#include <string>

#include "bridge/issue_meta.h"
#include "commands/app_state.h"
#include "sessions/session_command_bodies.h"
#include "shell_api/json_text.h"

namespace kelm::desktop::session_bodies {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Refreshes the row's Linear metadata from its key when a Linear client
// exists; it does nothing for a key that is not an issue key, and its
// outcome is not looked at.
void refresh_issue_meta(const AppState& state, const std::string& id, const std::string& key) {
  if (state.linear) bridge::sync_issue_meta(*state.registry, *state.linear, id, key);
}

}  // namespace

shell::CommandResult create_draft(const CommandContext& ctx, const CommandArgs& args) {
  auto title = args.text("title");
  if (!title) return tl::unexpected(title.error());
  auto kind = args.text("kind");
  if (!kind) return tl::unexpected(kind.error());
  auto key = args.text("key");
  if (!key) return tl::unexpected(key.error());
  auto repos = args.text_list("repos");
  if (!repos) return tl::unexpected(repos.error());
  auto workdir = args.optional_text("workdir");
  if (!workdir) return tl::unexpected(workdir.error());
  auto session_type = args.optional_text("sessionType");
  if (!session_type) return tl::unexpected(session_type.error());
  const AppState& state = *ctx.state;

  auto created = state.registry->create_session(*title, *kind, *key, *repos, workdir->value_or(""),
                                                session_type->value_or(""));
  if (!created) return tl::unexpected(created.error());
  if (*session_type == "regular") {
    if (auto marked = state.registry->mark_executing(created->id); !marked) {
      return tl::unexpected(marked.error());
    }
  }
  refresh_issue_meta(state, created->id, *key);
  auto reread = state.registry->get_session(created->id);
  if (!reread) return tl::unexpected(reread.error());
  return registry::to_json(*reread ? **reread : *created);
}

shell::CommandResult set_session_target(const CommandContext& ctx, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return tl::unexpected(id.error());
  auto title = args.text("title");
  if (!title) return tl::unexpected(title.error());
  auto key = args.text("key");
  if (!key) return tl::unexpected(key.error());
  auto kind = args.text("kind");
  if (!kind) return tl::unexpected(kind.error());
  const AppState& state = *ctx.state;

  if (auto titled = state.registry->set_title(*id, *title); !titled) {
    return tl::unexpected(titled.error());
  }
  if (auto targeted = state.registry->set_target(*id, *key, *kind); !targeted) {
    return tl::unexpected(targeted.error());
  }
  refresh_issue_meta(state, *id, *key);
  return nullptr;
}

shell::CommandResult rename_session(const CommandContext& ctx, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return tl::unexpected(id.error());
  auto title = args.text("title");
  if (!title) return tl::unexpected(title.error());
  if (auto titled = ctx.state->registry->set_title(*id, *title); !titled) {
    return tl::unexpected(titled.error());
  }
  return nullptr;
}

// The row is read to pick the direction and then changed by one UPDATE, so a
// write that another task makes in between is kept (a read-modify-write of
// the whole row would undo it).
shell::CommandResult toggle_archive(const CommandContext& ctx, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return tl::unexpected(id.error());
  registry::Registry& registry = *ctx.state->registry;

  auto found = registry.get_session(*id);
  if (!found) return tl::unexpected(found.error());
  if (!*found) return nullptr;
  auto changed = (*found)->tab == registry::Tab::kArchived ? registry.restore_session(*id)
                                                           : registry.archive_session(*id);
  if (!changed) return tl::unexpected(changed.error());
  auto reread = registry.get_session(*id);
  if (!reread) return tl::unexpected(reread.error());
  if (!*reread) return nullptr;
  return registry::to_json(**reread);
}

// Events are selected in SQL (the key itself and its "<key>:" sub-sessions),
// not by loading every stored event; an empty key takes them all. `limit`
// keeps the newest that many, still in seq order.
//
// Each stored text is compact JSON already: it is checked to be JSON (a
// damaged row reads as null) and written into the reply as it stands, so a
// long history is neither parsed into values nor written out again.
shell::CommandResult session_events(const CommandContext& ctx, const CommandArgs& args) {
  auto key = args.text("sessionKey");
  if (!key) return tl::unexpected(key.error());
  std::optional<std::int64_t> newest;
  if (args.optional_value("limit")) {
    auto limit = args.u32("limit");
    if (!limit) return tl::unexpected(limit.error());
    newest = *limit;
  }
  const store::RunStore& runs = *ctx.state->run_store;
  auto rows = key->empty() ? runs.list_stream_events(std::nullopt)
                           : runs.list_session_tree_events(*key, newest);
  if (!rows) return tl::unexpected(rows.error());
  auto first = rows->begin();
  if (key->empty() && newest && rows->size() > static_cast<std::size_t>(*newest)) {
    first = rows->end() - *newest;
  }
  std::string text = "[";
  for (auto row = first; row != rows->end(); ++row) {
    if (row != first) text += ',';
    text += "{\"seq\":";
    text += std::to_string(row->seq);
    text += ",\"session_key\":";
    text += json(row->session_key).dump(-1, ' ', false, json::error_handler_t::replace);
    text += ",\"event\":";
    text += json::accept(row->event) ? std::string_view(row->event) : std::string_view("null");
    text += '}';
  }
  text += ']';
  return shell::json_text_value(text);
}

}  // namespace kelm::desktop::session_bodies
