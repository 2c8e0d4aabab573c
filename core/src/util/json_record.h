#pragma once
// Reading a record that arrives as JSON, either as an object (members by name)
// or as an array (values in field order), with the error texts the web UI
// expects from a record reader ("missing field `id`", "invalid type: integer
// `1`, expected a string", "invalid length 1, expected struct ViewDef with 5
// elements"). Pure functions; any thread.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace kelm::util {

// The JSON value's type as a reader's type error names it, e.g. `string "x"`.
std::string describe_json_value(const nlohmann::json& value);

// `fields` lists the names in declaration order; an array must hold at least
// `required_in_array` values and at most one per field.
struct RecordShape {
  std::string_view name;                 // "ViewDef"
  std::vector<std::string_view> fields;  // in declaration order
  std::size_t required_in_array = 0;     // how many leading values an array must hold
};

// One optional value per field: none when absent in the object form, or past
// the end of a short array.
Result<std::vector<std::optional<nlohmann::json>>> read_record_fields(const nlohmann::json& value,
                                                                      const RecordShape& shape);

// A string field that must be there.
Result<std::string> required_text_field(const std::optional<nlohmann::json>& value,
                                        std::string_view field);

// A string field that may be absent or null (both read as none).
Result<std::optional<std::string>> optional_text_field(const std::optional<nlohmann::json>& value);

}  // namespace kelm::util
