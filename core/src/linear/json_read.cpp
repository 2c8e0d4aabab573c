/*
 * Walks a JSON value along a pointer, one token at a time, and gives up with nullptr at the first
 * token that does not fit. json_at splits and decodes the tokens, step makes one move down, and
 * the typed readers check what was found. Returned pointers hold only while the given value lives
 * and is not changed.
 */
#include "linear/json_read.h"

#include <charconv>

namespace kelm::linear {
namespace {

// One reference token with "~1" and "~0" decoded; false when malformed.
bool unescape_token(std::string_view raw, std::string& out) {
  out.clear();
  // One pass decodes each escape once: "~01" becomes "~1", where replacing "~0" and then "~1" over
  // the whole token would give "/".
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '~') {
      out += raw[i];
      continue;
    }
    if (i + 1 >= raw.size()) return false;
    if (raw[i + 1] == '0') {
      out += '~';
    } else if (raw[i + 1] == '1') {
      out += '/';
    } else {
      return false;
    }
    ++i;
  }
  return true;
}

const nlohmann::json* step(const nlohmann::json& value, const std::string& token) {
  if (value.is_object()) {
    const auto it = value.find(token);
    return it == value.end() ? nullptr : &*it;
  }
  if (value.is_array()) {
    // An index has no leading zeros: "0" and "10" pass, "01" does not.
    if (token.empty() || (token.size() > 1 && token[0] == '0')) return nullptr;
    std::size_t index = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
    // from_chars stops at the first non-digit, so "1x" reads as 1 and only the end test refuses
    // it. Signs and overflowing numbers fail through ec.
    if (ec != std::errc() || end != token.data() + token.size()) return nullptr;
    return index < value.size() ? &value[index] : nullptr;
  }
  return nullptr;
}

}  // namespace

const nlohmann::json* json_at(const nlohmann::json& value, std::string_view pointer) {
  if (pointer.empty()) return &value;
  if (pointer.front() != '/') return nullptr;
  const nlohmann::json* current = &value;
  std::string token;
  std::size_t pos = 1;
  while (current != nullptr) {
    const std::size_t slash = pointer.find('/', pos);
    // For "/a/b" the tokens are "a" and "b". A trailing slash, as in "/a/", yields a last empty
    // token, which looks up the member named "".
    const std::string_view raw =
        pointer.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (!unescape_token(raw, token)) return nullptr;
    current = step(*current, token);
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  return current;
}

std::string json_string_at(const nlohmann::json& value, std::string_view pointer) {
  const nlohmann::json* found = json_at(value, pointer);
  return found != nullptr && found->is_string() ? found->get<std::string>() : std::string();
}

std::string json_string_field(const nlohmann::json& value, std::string_view name) {
  if (!value.is_object()) return {};
  // The name is a plain key here, so "/" and "~" in it have no special meaning.
  const auto it = value.find(name);
  return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const nlohmann::json* json_array_at(const nlohmann::json& value, std::string_view pointer) {
  const nlohmann::json* found = json_at(value, pointer);
  return found != nullptr && found->is_array() ? found : nullptr;
}

}  // namespace kelm::linear
