/*
 * Reads an update manifest, compares version numbers, and checks that a signature's comment names
 * a given version. The version parser serves both the comparison and the manifest check, so a
 * manifest that parses has a version that can be compared. The functions are independent of each
 * other and keep no state.
 */
#include "plugins/update_manifest.h"

#include <charconv>
#include <vector>

namespace kelm::plugins {

namespace {

struct Version {
  std::vector<unsigned long long> numbers;
  std::string pre;
};

// "v1.2.3-beta.1" gives the numbers 1, 2, 3 and the pre-release text "beta.1". Exactly three
// numbers are required, and a dash with nothing after it is refused.
Result<Version> parse_version(std::string_view text) {
  const std::string original(text);
  if (text.starts_with('v')) text.remove_prefix(1);
  Version version;
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    version.pre = std::string(text.substr(dash + 1));
    text = text.substr(0, dash);
    if (version.pre.empty()) return fail("'" + original + "' is not a version");
  }
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    unsigned long long number = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
    // Requiring the whole part to be consumed refuses "3x"; a number too large for the type comes
    // back as an error.
    if (part.empty() || error != std::errc() || end != part.data() + part.size()) {
      return fail("'" + original + "' is not a version");
    }
    version.numbers.push_back(number);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (version.numbers.size() != 3) return fail("'" + original + "' is not a version");
  return version;
}

// A missing member and one of another type both read as empty; for the required members the checks
// in parse_update_manifest then refuse it.
std::string text_member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Result<int> compare_versions(std::string_view a, std::string_view b) {
  auto left = parse_version(a);
  if (!left) return tl::unexpected(left.error());
  auto right = parse_version(b);
  if (!right) return tl::unexpected(right.error());
  for (std::size_t i = 0; i < 3; ++i) {
    if (left->numbers[i] != right->numbers[i]) {
      return left->numbers[i] < right->numbers[i] ? -1 : 1;
    }
  }
  if (left->pre == right->pre) return 0;
  // With equal numbers, a release ranks above its pre-releases: 1.2.0 is newer than 1.2.0-rc.
  if (left->pre.empty()) return 1;
  if (right->pre.empty()) return -1;
  return left->pre < right->pre ? -1 : 1;
}

Result<UpdateManifest> parse_update_manifest(std::string_view text) {
  // With exceptions switched off, bad JSON comes back as a discarded value.
  nlohmann::json raw = nlohmann::json::parse(text, nullptr, false);
  if (raw.is_discarded() || !raw.is_object()) return fail("update manifest: not a JSON object");
  UpdateManifest manifest;
  manifest.version = text_member(raw, "version");
  manifest.notes = text_member(raw, "notes");
  manifest.has_notes = raw.contains("notes") && raw["notes"].is_string();
  manifest.date = text_member(raw, "pub_date");
  manifest.url = text_member(raw, "url");
  manifest.signature = text_member(raw, "signature");
  if (auto valid = parse_version(manifest.version); !valid) {
    return fail("update manifest: " + valid.error().message);
  }
  if (!manifest.url.starts_with("https://") && !manifest.url.starts_with("http://")) {
    return fail("update manifest: url is not an http(s) address");
  }
  if (manifest.signature.empty()) return fail("update manifest: no signature");
  // Moved only after the last member has been read from it.
  manifest.raw = std::move(raw);
  return manifest;
}

// The token must stand alone between blanks or the ends of the comment: "version:1.2.3" is not
// found in "version:1.2.30" or "xversion:1.2.3".
bool trusted_comment_names_version(std::string_view comment, std::string_view version) {
  const std::string token = "version:" + std::string(version);
  std::size_t at = 0;
  while ((at = comment.find(token, at)) != std::string_view::npos) {
    const bool starts = at == 0 || comment[at - 1] == ' ' || comment[at - 1] == '\t';
    const std::size_t end = at + token.size();
    const bool ends = end == comment.size() || comment[end] == ' ' || comment[end] == '\t';
    if (starts && ends) return true;
    // A partial match does not end the search, as a whole token may still follow.
    at = end;
  }
  return false;
}

}  // namespace kelm::plugins
