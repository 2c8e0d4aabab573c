#pragma once
// Parses a seed description into a JSON value, except the "event" object of
// each element of the top-level list "events": each of those becomes a
// binary value holding the event's compact JSON text, written while it is
// read. A large seed is mostly events, and building a value for each only to
// write it out again took most of a seed's time. Strings and numbers keep
// their text (escapes in strings are rewritten, UTF-8 passes unchanged).
// Pure function; any thread.
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace kelm::seed {

// None when the text is not one JSON value.
std::optional<nlohmann::ordered_json> parse_description(std::string_view text);

}  // namespace kelm::seed
