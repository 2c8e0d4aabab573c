/*
 * Filters by session key first, then by event content, and leaves building the report to
 * linear::method.
 */
#include "bridge/method_reports.h"

#include "linear/method.h"
#include "transport/stream_json.h"

namespace kelm::bridge {

std::optional<nlohmann::json> method_report_follow_up(const std::string& session_key,
                                                      const nlohmann::json& stored_event) {
  // Searching back from position 0 tests the prefix only: "lm-7" passes, "x-lm-7" does not.
  if (session_key.rfind("lm-", 0) != 0) return std::nullopt;
  auto text = transport::stream_json::assistant_text(stored_event);
  if (!text) return std::nullopt;
  return linear::method::report_event(*text);
}

}  // namespace kelm::bridge
