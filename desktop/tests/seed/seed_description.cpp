/*
 * Turns the text of a seed into typed records for the sessions, views, view displays, events,
 * gates and questions to be stored. The text is parsed once, the top-level names are checked, then
 * read_list() runs one read function per list element. Each read function sets its defaults, reads
 * all members through a MemberReader and looks at status() before returning a record. One bad
 * element fails the whole description, with its path in the message.
 */
#include "seed_description.h"

#include "description_parser.h"
#include "member_reader.h"
#include "util/json.h"

namespace kelm::seed {

namespace {

using nlohmann::ordered_json;

// `path` is the element's place, such as "sessions[2]", and prefixes every problem. Only "id" is
// required.
Result<registry::SessionRecord> read_session(const ordered_json& value, const std::string& path,
                                             int64_t now_secs) {
  // This list must name every member read below: one missing here is refused as unknown before its
  // reader runs.
  MemberReader m(value, path,
                 {"id",
                  "title",
                  "kind",
                  "key",
                  "repos",
                  "autonomy",
                  "model",
                  "phase",
                  "status_word",
                  "prev_status_word",
                  "status_text",
                  "claude_session_id",
                  "tab",
                  "created_at",
                  "last_activity",
                  "labels",
                  "project_name",
                  "initiative",
                  "linear_state",
                  "priority",
                  "workdir",
                  "session_type"});
  registry::SessionRecord r;
  // Defaults are set before the reads because a reader leaves its target alone when the member is
  // absent.
  r.created_at = now_secs;
  r.last_activity = now_secs;
  // Held as a word until it has been checked; a session without "tab" is a draft.
  std::string tab = "drafts";
  m.text("id", r.id, true);
  m.text("title", r.title);
  m.text("kind", r.kind);
  m.text("key", r.key);
  m.texts("repos", r.repos);
  m.text("autonomy", r.autonomy);
  m.text("model", r.model);
  m.text("phase", r.phase);
  m.text("status_word", r.status_word);
  m.text("prev_status_word", r.prev_status_word);
  m.text("status_text", r.status_text);
  m.text("claude_session_id", r.claude_session_id);
  m.text("tab", tab);
  m.integer("created_at", r.created_at);
  m.integer("last_activity", r.last_activity);
  m.texts("labels", r.labels);
  m.text("project_name", r.project_name);
  m.text("initiative", r.initiative);
  m.text("linear_state", r.linear_state);
  m.integer("priority", r.priority);
  m.text("workdir", r.workdir);
  m.text("session_type", r.session_type);
  // Also reached after an earlier problem, which is harmless: `tab` then still holds a valid word
  // or the one that was read, and problem() keeps the first message.
  if (tab != "drafts" && tab != "sessions" && tab != "archived") {
    m.problem("tab", "expected drafts, sessions or archived");
  }
  // The stored lists are comma-joined: a comma inside an item would come
  // back as two items.
  for (const auto& list : {&r.repos, &r.labels}) {
    for (const std::string& item : *list) {
      if (item.find(',') != std::string::npos || item.empty()) {
        m.problem(list == &r.repos ? "repos" : "labels",
                  "items must be non-empty and hold no comma");
      }
    }
  }
  // A missing id is reported by text(); this catches "id": "", which is present and a text.
  if (m.status() && r.id.empty()) m.problem("id", "must not be empty");
  if (auto status = m.status(); !status) return tl::unexpected(status.error());
  // Converted only now that the word is known to be one of the three.
  r.tab = registry::tab_from_word(tab);
  return r;
}

Result<registry::ViewDef> read_view(const ordered_json& value, const std::string& path) {
  MemberReader m(value, path, {"id", "name", "description", "filters", "position"});
  registry::ViewDef view;
  // filters is stored as JSON text, so the default is an empty list in that form and not an empty
  // string.
  view.filters = "[]";
  m.text("id", view.id, true);
  m.text("name", view.name, true);
  m.text("description", view.description);
  // Accepts the filters as a JSON value or as text already written; the text is not checked for
  // being JSON.
  m.json_text("filters", view.filters);
  m.integer("position", view.position);
  if (auto status = m.status(); !status) return tl::unexpected(status.error());
  return view;
}

Result<ViewDisplay> read_view_display(const ordered_json& value, const std::string& path) {
  MemberReader m(value, path, {"view_id", "config"});
  ViewDisplay display;
  m.text("view_id", display.view_id, true);
  // Required, unlike a view's filters: a display without a config is refused.
  m.json_text("config", display.config, true);
  if (auto status = m.status(); !status) return tl::unexpected(status.error());
  return display;
}

Result<store::NewStreamEvent> read_event(const ordered_json& value, const std::string& path) {
  MemberReader m(value, path, {"session_key", "event"});
  store::NewStreamEvent event;
  m.text("session_key", event.session_key, true);
  // parse_description() has already reduced an event object to a binary value holding its text,
  // which is taken over here. An event that is a string, a number or a list is a problem.
  m.object_text("event", event.event, true);
  if (auto status = m.status(); !status) return tl::unexpected(status.error());
  return event;
}

Result<gate::GateRequest> read_gate(const ordered_json& value, const std::string& path,
                                    int64_t now_secs) {
  MemberReader m(value, path, {"session_key", "tool_use_id", "tool_name", "input", "requested_at"});
  gate::GateRequest gate;
  gate.requested_at = now_secs;
  // A gate without "input" gets an empty object, not null.
  ordered_json input = ordered_json::object();
  m.text("session_key", gate.session_key, true);
  m.text("tool_use_id", gate.tool_use_id, true);
  m.text("tool_name", gate.tool_name, true);
  m.value("input", input);
  m.integer("requested_at", gate.requested_at);
  if (auto status = m.status(); !status) return tl::unexpected(status.error());
  // The request holds the library's default JSON type, while the description was parsed into the
  // order-keeping one, so the value crosses over as text.
  gate.input = nlohmann::json::parse(util::json_dump(input));
  return gate;
}

Result<store::QuestionRecord> read_question(const ordered_json& value, const std::string& path) {
  MemberReader m(value, path, {"request_id", "repo", "issue", "prompt", "why", "seq"});
  store::QuestionRecord question;
  m.text("request_id", question.request_id, true);
  m.text("repo", question.repo, true);
  m.text("issue", question.issue);
  m.text("prompt", question.prompt, true);
  m.text("why", question.why);
  // Optional: without "seq" the record keeps its own initial value.
  m.integer("seq", question.seq);
  if (auto status = m.status(); !status) return tl::unexpected(status.error());
  return question;
}

// Appends what `read` makes of each element of the list `name`.
template <typename T, typename Read>
Status read_list(const ordered_json& top, std::string_view name, std::vector<T>& out, Read&& read) {
  // The two result types differ: `read` gives a record or an error, while for_each_element()
  // expects a Status and stops at the first failed one. Elements are appended in the order of the
  // description, and an absent list leaves `out` empty.
  return for_each_element(top, name, [&](const ordered_json& element, const std::string& path) {
    auto item = read(element, path);
    if (!item) return Status(tl::unexpected(item.error()));
    out.push_back(std::move(*item));
    return ok();
  });
}

}  // namespace

Result<SeedDescription> read_seed_description(std::string_view text, int64_t now_secs) {
  // Must stay alive until the end of the function, since `top` and every reader refer into it; the
  // records returned hold their own copies.
  const std::optional<ordered_json> parsed = parse_description(text);
  if (!parsed) return fail("seed: not one JSON value");
  const ordered_json& top = *parsed;
  // Used only for its checks: the top value must be an object with no other names, so a misspelled
  // "session" is an error and not a silently empty seed. Whether each member is a list is checked
  // in for_each_element().
  MemberReader m(top, "seed",
                 {"sessions", "views", "view_display", "events", "gates", "questions"});
  if (auto status = m.status(); !status) return tl::unexpected(status.error());

  SeedDescription seed;
  // read_list() calls its reader with an element and a path only, so the time is bound here; this
  // also gives all sessions and gates without times the same one.
  const auto session = [now_secs](const ordered_json& v, const std::string& path) {
    return read_session(v, path, now_secs);
  };
  const auto gate = [now_secs](const ordered_json& v, const std::string& path) {
    return read_gate(v, path, now_secs);
  };
  // The braces run all six reads from left to right before the loop looks at any status. With
  // mistakes in both views[0] and sessions[2], the one in sessions is reported because it comes
  // first here.
  for (Status status : {read_list(top, "sessions", seed.sessions, session),
                        read_list(top, "views", seed.views, read_view),
                        read_list(top, "view_display", seed.view_display, read_view_display),
                        read_list(top, "events", seed.events, read_event),
                        read_list(top, "gates", seed.gates, gate),
                        read_list(top, "questions", seed.questions, read_question)}) {
    if (!status) return tl::unexpected(status.error());
  }
  return seed;
}

}  // namespace kelm::seed
