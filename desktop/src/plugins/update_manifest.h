#pragma once
// The update manifest ("latest.json") and version order. Pure; any thread.
//
// Manifest: a JSON object with
//   "version"   the offered version, "MAJOR.MINOR.PATCH" (optional "v" and "-pre")
//   "notes"     release notes (optional text)
//   "pub_date"  publication date (optional text)
//   "url"       http(s) address of the new program file
//   "signature" the minisign signature file of that file (its text, or base64 of it);
//               its trusted comment must carry the token "version:<version>"
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/result.h"

namespace kelm::plugins {

struct UpdateManifest {
  std::string version;
  std::string notes;  // empty when the manifest has none
  bool has_notes = false;
  std::string date;
  std::string url;
  std::string signature;
  nlohmann::json raw;
};

Result<UpdateManifest> parse_update_manifest(std::string_view text);

// -1, 0 or 1 as a is older than, equal to or newer than b. A pre-release is
// older than its release. Fails on a text that is not a version.
Result<int> compare_versions(std::string_view a, std::string_view b);

// True when the trusted comment names exactly this version ("version:<v>").
bool trusted_comment_names_version(std::string_view comment, std::string_view version);

}  // namespace kelm::plugins
