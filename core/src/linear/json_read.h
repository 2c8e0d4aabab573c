#pragma once
// Lenient reading of Linear's answers through JSON pointers (RFC 6901): a
// missing or mistyped member reads as "not there", never as an error.
// Pure functions; any thread. Returned pointers point into the given value.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kelm::linear {

// The value at the pointer, or nullptr when the pointer leads nowhere (or is
// malformed). The empty pointer is the value itself.
const nlohmann::json* json_at(const nlohmann::json& value, std::string_view pointer);

// The text at the pointer; empty when absent or not a JSON string.
std::string json_string_at(const nlohmann::json& value, std::string_view pointer);

// The text of an object member; empty when absent or not a JSON string.
std::string json_string_field(const nlohmann::json& value, std::string_view name);

// The array at the pointer, or nullptr when there is no array there.
const nlohmann::json* json_array_at(const nlohmann::json& value, std::string_view pointer);

}  // namespace kelm::linear
