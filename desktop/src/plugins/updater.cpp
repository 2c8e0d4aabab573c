/*
 * Finds a newer program version and puts it in place of the installed file. check() asks the
 * endpoints for a manifest, and the caller passes what it returns to download_and_install(), which
 * tests version, key and signature text before it downloads, then verifies the bytes before it
 * writes. The network is reached only through get_, so another HttpGet can stand in for http_get.
 * Failures come back as results, and the object's own state does not change.
 */
#include "plugins/updater.h"

#include <spdlog/spdlog.h>

#include <system_error>
#include <utility>

#include "plugins/kv_store.h"
#include "plugins/minisign.h"

namespace kelm::plugins {

Updater::Updater(config::UpdaterConfig config, std::string current_version,
                 std::filesystem::path install_path, HttpGet get)
    : config_(std::move(config)),
      current_version_(std::move(current_version)),
      install_path_(std::move(install_path)),
      get_(std::move(get)) {}

HttpGet Updater::default_get() {
  return
      [](const std::string& url, const FetchProgress& progress) { return http_get(url, progress); };
}

// Endpoints are tried in order, and only a failed fetch moves on to the next. The first body
// received decides the answer: if it does not parse, or its version cannot be compared, that error
// is returned at once.
Result<std::optional<UpdateManifest>> Updater::check() const {
  if (config_.endpoints.empty()) return fail("updater: no update address configured");
  std::string last_error;
  for (const std::string& endpoint : config_.endpoints) {
    auto body = get_(endpoint, {});
    if (!body) {
      last_error = body.error().message;
      continue;
    }
    auto manifest = parse_update_manifest(*body);
    if (!manifest) return tl::unexpected(manifest.error());
    auto order = compare_versions(manifest->version, current_version_);
    if (!order) return fail("update manifest: " + order.error().message);
    // With current version 1.3.0, an offer of 1.3.0 gives 0 and 1.3.0-pre gives -1, so both mean
    // no update.
    if (*order <= 0) return std::optional<UpdateManifest>();
    return std::optional<UpdateManifest>(std::move(*manifest));
  }
  return fail(last_error);
}

// The version is compared again because `update` comes from the caller and need not be a fresh
// result of check(). on_event is called without a test, so it must hold a function.
Status Updater::download_and_install(const UpdateManifest& update,
                                     const std::function<void(nlohmann::json)>& on_event) const {
  auto order = compare_versions(update.version, current_version_);
  if (!order) return fail("update manifest: " + order.error().message);
  if (*order <= 0) {
    return fail("update " + update.version + " is not newer than " + current_version_);
  }
  auto key = parse_minisign_public_key(config_.pubkey);
  if (!key) return fail("updater key: " + key.error().message);
  auto signature = parse_minisign_signature(update.signature);
  if (!signature) return tl::unexpected(signature.error());
  // Comparing the named version before the download means a signature for another release costs no
  // transfer.
  if (!trusted_comment_names_version(signature->trusted_comment, update.version)) {
    return fail("minisign: the signature is not for version " + update.version);
  }
  FetchProgress progress;
  progress.started = [&](std::optional<std::uint64_t> length) {
    // A default json value is null; starting from an object keeps "data" as {} when the length is
    // unknown.
    nlohmann::json data = nlohmann::json::object();
    if (length) data["contentLength"] = *length;
    on_event({{"event", "Started"}, {"data", data}});
  };
  progress.chunk = [&](std::uint64_t length) {
    on_event({{"event", "Progress"}, {"data", {{"chunkLength", length}}}});
  };
  auto file = get_(update.url, progress);
  if (!file) return tl::unexpected(file.error());
  if (auto verified = minisign_verify(*file, *signature, *key); !verified) {
    spdlog::warn("update {} refused: {}", update.version, verified.error().message);
    return verified;
  }
  // 0755 keeps the new file executable. This step must stay after minisign_verify, since it
  // replaces the installed program.
  if (auto installed = write_file_atomically(install_path_, *file, 0755); !installed) {
    return fail("install: " + installed.error().message);
  }
  spdlog::info("update {} installed at {}", update.version, install_path_.string());
  on_event({{"event", "Finished"}});
  return ok();
}

// Returns an empty path when the link cannot be read, so the caller must test for that before
// using it as an install path.
std::filesystem::path running_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

}  // namespace kelm::plugins
