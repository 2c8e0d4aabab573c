#pragma once
// Where repositories and sessions live on disk. Each call reads the
// environment and the file system afresh, keeps nothing and never fails: any
// error falls back to a default. Any thread may call these.
#include <filesystem>
#include <string_view>

#include "registry/session_record.h"
#include "util/env.h"

namespace kelm::desktop {

// KELM_PROJECTS_DIR when set (even empty); else HOME joined with "projects";
// else the relative path "projects".
std::filesystem::path projects_dir(const util::EnvLookup& env = util::process_env());

// The folder of a repository's short name: the projects folder joined with the
// name when that exists (any kind of entry, symbolic links followed), else
// joined with "dravo-" and the name when that exists, else the projects folder
// itself. An empty name gives the projects folder without looking at the disk.
std::filesystem::path repo_dir(std::string_view name,
                               const util::EnvLookup& env = util::process_env());

// A registry session's work folder: its workdir when not empty (not checked),
// else repo_dir of its first repository, else the projects folder.
std::filesystem::path session_workdir(const registry::SessionRecord& record,
                                      const util::EnvLookup& env = util::process_env());

}  // namespace kelm::desktop
