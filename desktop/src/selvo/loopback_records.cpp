/*
 * Converts between JSON and the sign-in command's plain values. Reading checks the overall shape
 * first and then each field in turn, stopping at the first error; writing uses ordered JSON so
 * that keys keep the order in which they are set.
 */
#include "selvo/loopback_records.h"

#include <array>
#include <string_view>

#include "util/json_record.h"

namespace kelm::selvo {
namespace {

using nlohmann::json;

constexpr std::string_view kRecordName = "DravoLoopbackAuthorizeRequest";
// The order carries meaning: it is the order of the array form, the index used below and the
// member order of the request struct. The required names must fill the first kRequiredFields
// places, with scope at 4 and providerHint at 5.
constexpr std::array<std::string_view, 6> kFields = {"baseUrl", "clientId", "codeChallenge",
                                                     "state",   "scope",    "providerHint"};
constexpr size_t kRequiredFields = 4;

}  // namespace

Result<DravoLoopbackAuthorizeRequest> read_loopback_authorize_request(const json& value) {
  // The array form must carry every value, the optional ones included.
  static const util::RecordShape shape{
      kRecordName, {kFields.begin(), kFields.end()}, kFields.size()};
  auto fields = util::read_record_fields(value, shape);
  if (!fields) return tl::unexpected(fields.error());

  std::array<std::string, kRequiredFields> texts;
  for (size_t i = 0; i < kRequiredFields; ++i) {
    auto text = util::required_text_field((*fields)[i], kFields[i]);
    if (!text) return tl::unexpected(text.error());
    texts[i] = std::move(*text);
  }
  auto scope = util::optional_text_field((*fields)[4]);
  if (!scope) return tl::unexpected(scope.error());
  auto hint = util::optional_text_field((*fields)[5]);
  if (!hint) return tl::unexpected(hint.error());
  // Aggregate initialisation goes by position, so reordering the struct's members would silently
  // swap texts of the same type.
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

// Only a missing text becomes null; an empty one stays the JSON string "".
nlohmann::ordered_json optional_text_json(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return nlohmann::ordered_json(*text);
}

}  // namespace kelm::selvo
