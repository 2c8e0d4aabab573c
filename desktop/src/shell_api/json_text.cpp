/*
 * Already written JSON text rides inside an ordinary JSON value as binary bytes with a private
 * subtype; readers test for that mark first and treat unmarked values as normal JSON.
 */
#include "shell_api/json_text.h"

#include <cstdint>

namespace kelm::shell {

namespace {

// "JT": any number below 256 would do; this one is only ever made here.
constexpr std::uint8_t kJsonTextSubtype = 0x4a;

}  // namespace

nlohmann::ordered_json json_text_value(std::string_view text) {
  return nlohmann::ordered_json::binary(
      nlohmann::ordered_json::binary_t::container_type(text.begin(), text.end()), kJsonTextSubtype);
}

std::optional<std::string_view> json_text_of(const nlohmann::ordered_json& value) {
  if (!value.is_binary()) return std::nullopt;
  const auto& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kJsonTextSubtype) return std::nullopt;
  // The view points into the value's own bytes, so it must not outlive or survive a change of
  // `value`.
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

nlohmann::ordered_json materialized(const nlohmann::ordered_json& value) {
  auto text = json_text_of(value);
  if (!text) return value;
  // With exceptions off, malformed text yields a discarded value instead of a throw.
  return nlohmann::ordered_json::parse(*text, nullptr, false);
}

std::string json_text(const nlohmann::ordered_json& value) {
  if (auto text = json_text_of(value)) return std::string(*text);
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace kelm::shell
