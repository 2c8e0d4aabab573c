/*
 * Finds tagged JSON blocks between Markdown fences in an agent's text and turns one into an event
 * object. report_event goes through its tags in order and asks last_fenced_json for the last
 * closed block of each.
 */
#include "linear/method.h"

#include <array>
#include <string>

#include "util/json_depth.h"
#include "util/text.h"

namespace kelm::linear::method {

using nlohmann::json;

std::optional<json> last_fenced_json(std::string_view text, std::string_view tag) {
  const std::string opener = "```" + std::string(tag);
  std::optional<std::string_view> last;
  size_t from = 0;
  for (;;) {
    size_t at = text.find(opener, from);
    if (at == std::string_view::npos) break;
    size_t line_end = text.find('\n', at + opener.size());
    if (line_end == std::string_view::npos) return std::nullopt;
    size_t body = line_end + 1;
    size_t fence = text.find("```", body);
    // A block that is still open is ignored, and the last complete one before it counts.
    if (fence == std::string_view::npos) break;
    // Each later block replaces the earlier one unparsed; if the final choice turns out bad, there
    // is no return to an earlier block.
    last = util::trim(text.substr(body, fence - body));
    from = fence + 3;
  }
  if (!last) return std::nullopt;
  // Too deep to be written out again safely: not an object for our purposes.
  if (!util::json_depth_within(*last)) return std::nullopt;
  json parsed = json::parse(*last, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

std::optional<json> report_event(std::string_view agent_text) {
  struct Tag {
    std::string_view tag;
    std::string_view kind;
    std::string_view member;
  };
  // The order is the priority: a text with both a triage and a draft block gives only the triage
  // event.
  static constexpr std::array<Tag, 5> kTags = {{
      {"kelm-apply-report", "linear-apply-report", "report"},
      {"kelm-hunt-report", "linear-hunt-report", "report"},
      {"kelm-triage", "linear-triage-queue", "queue"},
      {"kelm-schedule", "linear-schedule", "schedule"},
      {"kelm-draft", "linear-draft", "draft"},
  }};
  for (const auto& t : kTags) {
    auto block = last_fenced_json(agent_text, t.tag);
    // A block that is no valid JSON object counts as absent, so the next tag is tried.
    if (!block) continue;
    json event = json::object();
    event["kind"] = t.kind;
    event[std::string(t.member)] = std::move(*block);
    return event;
  }
  return std::nullopt;
}

}  // namespace kelm::linear::method
