/*
 * Finds a folder by falling through a fixed order of candidates. session_workdir takes the
 * recorded folder or else the first repository, repo_dir probes the disk for that repository, and
 * projects_dir supplies the base on which the lookup rests and to which it falls back.
 */
#include "workspace/repo_folders.h"

#include <sys/stat.h>

#include <string>

namespace kelm::desktop {

namespace {

// The stat of the path succeeds: dangling links and unreadable parents count
// as missing, while a regular file counts as present.
bool entry_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::filesystem::path projects_dir(const util::EnvLookup& env) {
  if (auto dir = env("KELM_PROJECTS_DIR")) return std::filesystem::path(*dir);
  if (auto home = env("HOME")) return std::filesystem::path(*home) / "projects";
  return std::filesystem::path("projects");
}

std::filesystem::path repo_dir(std::string_view name, const util::EnvLookup& env) {
  std::filesystem::path base = projects_dir(env);
  if (name.empty()) return base;
  std::filesystem::path plain = base / std::filesystem::path(std::string(name));
  // The plain name wins: with both "web" and "dravo-web" on disk, "web" gives the first, and the
  // second is not probed.
  if (entry_exists(plain)) return plain;
  std::filesystem::path prefixed = base / std::filesystem::path("dravo-" + std::string(name));
  if (entry_exists(prefixed)) return prefixed;
  return base;
}

std::filesystem::path session_workdir(const registry::SessionRecord& record,
                                      const util::EnvLookup& env) {
  if (!record.workdir.empty()) return std::filesystem::path(record.workdir);
  if (!record.repos.empty()) return repo_dir(record.repos.front(), env);
  return repo_dir("", env);
}

}  // namespace kelm::desktop
