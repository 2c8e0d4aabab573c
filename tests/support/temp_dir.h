#pragma once
// A temporary folder for one test, removed with everything in it when the
// object goes out of scope.
#include <filesystem>
#include <string>

namespace kelm::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Writes text to a file below the folder, creating parent folders.
  std::filesystem::path write(const std::string& relative, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

// The whole contents of a file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace kelm::testing
