#pragma once
// A command result whose JSON text is already written, such as a long list of
// stored events: the shell hands the text to the page as it stands, instead of
// the command building a JSON value only for the shell to write it out again.
// It travels inside the ordinary CommandResult as a binary value of its own
// subtype, which no JSON parse ever produces.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kelm::shell {

// `text` must be one complete JSON value.
nlohmann::ordered_json json_text_value(std::string_view text);

// The text of a value made by json_text_value; nothing for any other value.
std::optional<std::string_view> json_text_of(const nlohmann::ordered_json& value);

// The value as ordinary JSON: written text parsed, anything else unchanged.
nlohmann::ordered_json materialized(const nlohmann::ordered_json& value);

// The text of the value: written text as it stands, anything else dumped
// (invalid UTF-8 replaced).
std::string json_text(const nlohmann::ordered_json& value);

}  // namespace kelm::shell
