#include "selvo/loopback_records.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace kelm::selvo {
namespace {

using nlohmann::json;

constexpr std::string_view kRecordName = "DravoLoopbackAuthorizeRequest";
constexpr std::array<std::string_view, 6> kFields = {"baseUrl", "clientId", "codeChallenge",
                                                     "state",   "scope",    "providerHint"};
constexpr size_t kRequiredFields = 4;

// How a record reader names an unexpected value in its type error.
std::string describe(const json& value) {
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
      return fmt::format("string {}", value.dump(-1, ' ', false, json::error_handler_t::replace));
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Result<std::string> required_text(const json* value, std::string_view field) {
  if (value == nullptr) return fail(fmt::format("missing field `{}`", field));
  if (!value->is_string()) {
    return fail(fmt::format("invalid type: {}, expected a string", describe(*value)));
  }
  return value->get<std::string>();
}

Result<std::optional<std::string>> optional_text(const json* value) {
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) {
    return fail(fmt::format("invalid type: {}, expected a string", describe(*value)));
  }
  return std::optional<std::string>(value->get<std::string>());
}

}  // namespace

Result<DravoLoopbackAuthorizeRequest> read_loopback_authorize_request(const json& value) {
  std::array<const json*, kFields.size()> fields{};
  if (value.is_object()) {
    for (size_t i = 0; i < kFields.size(); ++i) {
      auto it = value.find(kFields[i]);
      if (it != value.end()) fields[i] = &*it;
    }
  } else if (value.is_array()) {
    // The array form must carry every value, the optional ones included.
    if (value.size() != kFields.size()) {
      return fail(fmt::format("invalid length {}, expected struct {} with {} elements",
                              value.size(), kRecordName, kFields.size()));
    }
    for (size_t i = 0; i < kFields.size(); ++i) fields[i] = &value[i];
  } else {
    return fail(fmt::format("invalid type: {}, expected struct {}", describe(value), kRecordName));
  }

  std::array<std::string, kRequiredFields> texts;
  for (size_t i = 0; i < kRequiredFields; ++i) {
    auto text = required_text(fields[i], kFields[i]);
    if (!text) return tl::unexpected(text.error());
    texts[i] = std::move(*text);
  }
  auto scope = optional_text(fields[4]);
  if (!scope) return tl::unexpected(scope.error());
  auto hint = optional_text(fields[5]);
  if (!hint) return tl::unexpected(hint.error());
  return DravoLoopbackAuthorizeRequest{std::move(texts[0]), std::move(texts[1]),
                                       std::move(texts[2]), std::move(texts[3]),
                                       std::move(*scope),   std::move(*hint)};
}

nlohmann::ordered_json to_json(const LoopbackAuthorizeResult& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["code"] = result.code;
  out["state"] = result.state;
  out["redirectUri"] = result.redirect_uri;
  return out;
}

nlohmann::ordered_json optional_text_json(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return nlohmann::ordered_json(*text);
}

}  // namespace kelm::selvo
