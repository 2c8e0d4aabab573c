/*
 * Writes JSON compactly and parses it without exceptions, both on top of nlohmann's library.
 */
#include "util/json.h"

#include "util/json_depth.h"

namespace kelm::util {

std::string json_dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<nlohmann::json> json_parse(std::string_view text) {
  // Checked before parsing, so that too deep a text never becomes a value that recursion must
  // later walk.
  if (!json_depth_within(text)) return std::nullopt;
  auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace kelm::util
