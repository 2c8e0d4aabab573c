#pragma once
// Test helpers: an environment given as a table, and a scoped change of the
// current folder for the lookups that resolve relative paths.
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/env.h"

namespace kelm::desktop::testing {

using Vars = std::map<std::string, std::string, std::less<>>;

inline util::EnvLookup env_of(Vars vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto found = vars.find(name);
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

class CurrentDirGuard {
 public:
  explicit CurrentDirGuard(const std::filesystem::path& dir)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~CurrentDirGuard() { std::filesystem::current_path(previous_); }
  CurrentDirGuard(const CurrentDirGuard&) = delete;
  CurrentDirGuard& operator=(const CurrentDirGuard&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace kelm::desktop::testing
