#pragma once
// One key-value store file: a flat JSON object kept in memory and written back
// to its file after every change, atomically (temporary file, fsync, rename),
// so a crash leaves either the old or the new file, never half of one.
//
// Not thread-safe: the owner (the store plugin, GUI thread) serialises calls.
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "util/result.h"

namespace kelm::plugins {

// The file for a store name below `folder`. Refuses absolute names, empty
// names, and names whose path leaves the folder (".." parts, or a symbolic link
// that points elsewhere).
Result<std::filesystem::path> confined_store_path(const std::filesystem::path& folder,
                                                  const std::string& name);

// Writes `text` to `path` atomically with permission bits `mode`; creates the
// parent folders.
Status write_file_atomically(const std::filesystem::path& path, const std::string& text,
                             unsigned mode = 0644);

class KvStore {
 public:
  // Opens (reads) the store; a missing file is an empty store, a file that is
  // not a JSON object is an error (and is left untouched).
  static Result<std::unique_ptr<KvStore>> open(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }
  const nlohmann::json& data() const { return data_; }

  std::optional<nlohmann::json> get(const std::string& key) const;
  Status set(const std::string& key, nlohmann::json value);
  // True when the key was there.
  Result<bool> erase(const std::string& key);
  Status clear();
  // Reads the file again, dropping what is in memory.
  Status reload();
  Status save() const;

 private:
  explicit KvStore(std::filesystem::path path) : path_(std::move(path)) {}

  std::filesystem::path path_;
  nlohmann::json data_ = nlohmann::json::object();
};

}  // namespace kelm::plugins
