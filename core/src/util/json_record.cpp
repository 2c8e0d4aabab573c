/*
 * Splits a JSON record into one optional slot per field, whichever form it came in, and turns
 * slots into text. read_record_fields comes first; its slots go to the text readers, which check
 * the types that the split leaves unchecked.
 */
#include "util/json_record.h"

#include <fmt/format.h>

namespace kelm::util {

using nlohmann::json;

std::string describe_json_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.dump());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case json::value_t::string:
      // dump adds the quotes and escapes, so the value x reads string "x"; invalid UTF-8 is
      // replaced instead of throwing.
      return fmt::format("string {}", value.dump(-1, ' ', false, json::error_handler_t::replace));
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Result<std::vector<std::optional<json>>> read_record_fields(const json& value,
                                                            const RecordShape& shape) {
  std::vector<std::optional<json>> out(shape.fields.size());
  if (value.is_object()) {
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      auto it = value.find(shape.fields[i]);
      // A member that is null still fills its slot, with a JSON null; only a missing one leaves it
      // empty.
      if (it != value.end()) out[i] = *it;
    }
    return out;
  }
  if (value.is_array()) {
    const std::size_t total = shape.fields.size();
    // With five fields of which two are required, 2 to 5 values pass, and an array of 2 leaves
    // slots 2 to 4 empty.
    if (value.size() < shape.required_in_array || value.size() > total) {
      return fail(fmt::format("invalid length {}, expected struct {} with {} elements",
                              value.size(), shape.name, total));
    }
    for (std::size_t i = 0; i < value.size(); ++i) out[i] = value[i];
    return out;
  }
  return fail(
      fmt::format("invalid type: {}, expected struct {}", describe_json_value(value), shape.name));
}

Result<std::string> required_text_field(const std::optional<json>& value, std::string_view field) {
  // Null does not count as missing here: it falls through to the type error.
  if (!value) return fail(fmt::format("missing field `{}`", field));
  if (!value->is_string()) {
    return fail(fmt::format("invalid type: {}, expected a string", describe_json_value(*value)));
  }
  return value->get<std::string>();
}

Result<std::optional<std::string>> optional_text_field(const std::optional<json>& value) {
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) {
    return fail(fmt::format("invalid type: {}, expected a string", describe_json_value(*value)));
  }
  return std::optional<std::string>(value->get<std::string>());
}

}  // namespace kelm::util
