/*
 * Checks one named argument at a time and returns either a typed value or an error that names the
 * command. The required readers go through member(), which rejects a non-object and a missing key
 * before the type is looked at. The optional readers search the object themselves, because for
 * them a missing key is not an error.
 */
#include "commands/command_args.h"

#include <fmt/format.h>

#include <limits>

namespace kelm::desktop {

using nlohmann::json;
using util::describe_json_value;

Error CommandArgs::invalid(std::string_view key, std::string_view reader_error) const {
  return Error(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reader_error));
}

// The pointer leads into the caller's JSON, which the reader only references, so it is valid no
// longer than that JSON.
Result<const json*> CommandArgs::member(std::string_view key) const {
  if (!args_.is_object()) {
    return tl::unexpected(invalid(key, "command arguments must be a JSON object"));
  }
  auto it = args_.find(key);
  if (it == args_.end()) {
    // A missing key has its own wording, apart from invalid(), which is for arguments of the wrong
    // shape, type or value.
    return fail(fmt::format("command {} missing required key {}", command_, key));
  }
  return &*it;
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  auto value = member(key);
  if (!value) return tl::unexpected(value.error());
  if (!(*value)->is_string()) {
    return tl::unexpected(
        invalid(key, fmt::format("invalid type: {}, expected a string", describe_json_value(**value))));
  }
  return (*value)->get<std::string>();
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  // Optional covers the key only; arguments that are not an object still fail.
  if (!args_.is_object()) return tl::unexpected(invalid(key, "command arguments must be a JSON object"));
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) {
    return tl::unexpected(
        invalid(key, fmt::format("invalid type: {}, expected a string", describe_json_value(*it))));
  }
  return std::optional<std::string>(it->get<std::string>());
}

Result<bool> CommandArgs::boolean(std::string_view key) const {
  auto value = member(key);
  if (!value) return tl::unexpected(value.error());
  if (!(*value)->is_boolean()) {
    return tl::unexpected(
        invalid(key, fmt::format("invalid type: {}, expected a boolean", describe_json_value(**value))));
  }
  return (*value)->get<bool>();
}

// Two different errors: 4294967296 and -1 are integers out of range, "invalid value"; 3.0 and "3"
// are not JSON integers, "invalid type".
Result<uint32_t> CommandArgs::u32(std::string_view key) const {
  auto value = member(key);
  if (!value) return tl::unexpected(value.error());
  const json& v = **value;
  if (v.is_number_integer()) {
    // Unsigned numbers are compared as uint64_t, since a value above the int64_t maximum could
    // turn negative if read as signed.
    bool fits = v.is_number_unsigned() ? v.get<uint64_t>() <= std::numeric_limits<uint32_t>::max()
                                       : v.get<int64_t>() >= 0 &&
                                             v.get<int64_t>() <= std::numeric_limits<uint32_t>::max();
    if (fits) return static_cast<uint32_t>(v.get<int64_t>());
    return tl::unexpected(invalid(key, fmt::format("invalid value: {}, expected u32", describe_json_value(v))));
  }
  return tl::unexpected(invalid(key, fmt::format("invalid type: {}, expected u32", describe_json_value(v))));
}

Result<std::vector<std::string>> CommandArgs::text_list(std::string_view key) const {
  auto value = member(key);
  if (!value) return tl::unexpected(value.error());
  const json& v = **value;
  if (!v.is_array()) {
    return tl::unexpected(invalid(key, fmt::format("invalid type: {}, expected a sequence", describe_json_value(v))));
  }
  std::vector<std::string> out;
  out.reserve(v.size());
  // The first item that is not a string fails the whole list; an empty array gives an empty
  // vector.
  for (const auto& item : v) {
    if (!item.is_string()) {
      return tl::unexpected(
          invalid(key, fmt::format("invalid type: {}, expected a string", describe_json_value(item))));
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Has no error channel, so arguments that are not an object also read as none, unlike in
// optional_text. The result is a copy.
std::optional<json> CommandArgs::optional_value(std::string_view key) const {
  if (!args_.is_object()) return std::nullopt;
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return std::nullopt;
  return *it;
}

}  // namespace kelm::desktop
