#pragma once
// The stored state that kelm-seed writes into a data folder, read from its
// JSON description. Every top-level member is optional:
//
//   {"sessions":     [SessionRecord as the commands send it; "id" required,
//                     the rest default to the table's column defaults, and
//                     created_at and last_activity to now],
//    "views":        [{"id", "name", "description"?, "filters"?, "position"?}],
//    "view_display": [{"view_id", "config"}],
//    "events":       [{"session_key", "event": {...}}],       run "desktop"
//    "gates":        [{"session_key", "tool_use_id", "tool_name", "input"?,
//                      "requested_at"?}],                     pending gates
//    "questions":    [{"request_id", "repo", "prompt", "issue"?, "why"?,
//                      "seq"?}]}                              pending questions
//
// "filters" and "config" are stored as given when they are texts, else as
// the compact text of the JSON value. An unknown member or a member of the
// wrong type fails the whole read with its path, e.g.
// "sessions[2].repos: expected a list of texts". Plain values.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gate/request.h"
#include "registry/session_record.h"
#include "registry/view_def.h"
#include "store/records.h"
#include "util/result.h"

namespace kelm::seed {

struct ViewDisplay {
  std::string view_id;
  std::string config;

  bool operator==(const ViewDisplay&) const = default;
};

struct SeedDescription {
  std::vector<registry::SessionRecord> sessions;
  std::vector<registry::ViewDef> views;
  std::vector<ViewDisplay> view_display;
  std::vector<store::NewStreamEvent> events;
  std::vector<gate::GateRequest> gates;
  std::vector<store::QuestionRecord> questions;
};

// `now_secs` stands in for missing created_at, last_activity and
// requested_at.
Result<SeedDescription> read_seed_description(std::string_view text, int64_t now_secs);

}  // namespace kelm::seed
