#pragma once
// Compact JSON text for what the system writes itself (lines to the agent,
// stored events): no spaces or line breaks, keys in the order the value type
// keeps (byte order for nlohmann::json), invalid UTF-8 in strings replaced by
// U+FFFD instead of throwing. Pure functions; any thread.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kelm::util {

std::string json_dump(const nlohmann::json& value);
std::string json_dump(const nlohmann::ordered_json& value);

// Parses without exceptions; none when the text is not one JSON value or
// nests deeper than kMaxJsonDepth (util/json_depth.h).
std::optional<nlohmann::json> json_parse(std::string_view text);

}  // namespace kelm::util
