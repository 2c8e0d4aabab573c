#pragma once
// Method report blocks: a method session's agent prints its proposal, and
// later its report, as the last fenced JSON block of a message, tagged
// kelm-draft, kelm-schedule, kelm-triage, kelm-hunt-report or
// kelm-apply-report. These turn such a block into the report event the web UI
// reads. Pure functions; any thread.
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace kelm::linear::method {

// The body of the last complete block opened by three backticks and `tag`,
// parsed; only a JSON object counts. An opener whose line never ends gives
// none, even when an earlier block was complete; an unclosed block is
// ignored; a last body that is not an object gives none (earlier blocks are
// not tried again).
std::optional<nlohmann::json> last_fenced_json(std::string_view text, std::string_view tag);

// The report event of the first tag, in the order apply-report, hunt-report,
// triage, schedule, draft, whose last block is an object:
// {"kind": "linear-…", "<member>": block}.
std::optional<nlohmann::json> report_event(std::string_view agent_text);

}  // namespace kelm::linear::method
