/*
 * Turns a session's record and stored events into a note on disk and, for a session with a key, a
 * comment on its issue. Both texts share the plan taken from the events but cut the last agent
 * text at their own limits. The file comes first, so a failed write returns before the comment is
 * started.
 */
#include "handoff/handoff.h"

#include <spdlog/spdlog.h>

#include "commands/app_state.h"
#include "handoff/handoff_comment.h"
#include "handoff/handoff_files.h"
#include "handoff/handoff_note.h"
#include "util/utf8.h"
#include "workspace/repo_folders.h"

namespace kelm::desktop {

using nlohmann::json;

namespace {

// Events whose stored text is not JSON are passed over.
std::vector<json> parse_events(const std::vector<store::StreamEventRow>& rows) {
  std::vector<json> events;
  events.reserve(rows.size());
  for (const auto& row : rows) {
    json event = json::parse(row.event, nullptr, false);
    if (!event.is_discarded()) events.push_back(std::move(event));
  }
  return events;
}

}  // namespace

Result<std::string> write_handoff(const AppState& state, const std::string& session_id,
                                  const util::EnvLookup& env) {
  auto found = state.registry->get_session(session_id);
  if (!found) return tl::unexpected(found.error());
  // A failed query was handled above; an empty value inside the result means an unknown id.
  if (!*found) return fail("session " + session_id + " not found");
  const registry::SessionRecord& record = **found;

  auto rows = state.run_store->list_session_tree_events(session_id);
  if (!rows) return tl::unexpected(rows.error());
  const std::vector<json> events = parse_events(*rows);

  const auto plan = handoff_plan_lines(events);
  const std::string note =
      handoff_note_text(record, plan, handoff_context_tail(events, kNoteTailChars));
  std::string comment =
      handoff_comment_text(record, plan, handoff_context_tail(events, kCommentTailChars));

  // A keyless session is filed under its id. The comment names the file by key, which fits because
  // only keyed sessions get one.
  const std::string stem = record.key.empty() ? record.id : record.key;
  auto path = write_note_file(session_workdir(record, env) / ".handoff", stem, note);
  if (!path) return tl::unexpected(path.error());

  if (state.linear && !record.key.empty()) {
    if (state.tasks != nullptr) {
      // The task may outlive this call, so it holds its own client, key and body.
      state.tasks->spawn([client = state.linear, key = record.key, body = std::move(comment)] {
        (void)post_handoff_comment(*client, key, body);
      });
    } else {
      spdlog::warn("handoff comment of {} not posted: no task runner", record.key);
    }
  }
  return util::utf8_lossy(path->string());
}

}  // namespace kelm::desktop
