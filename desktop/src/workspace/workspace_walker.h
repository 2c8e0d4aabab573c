#pragma once
// Walks a work folder the way the composer's file search needs it: hidden
// entries and the always-skipped folders (.git, node_modules, target, dist)
// left out with everything below them, .ignore and .gitignore files honoured
// in every folder (also outside a git repository), the exclude file of a git
// repository (.git/info/exclude) honoured, nothing above the root and no
// global ignore file read, symbolic links not followed, unreadable parts
// skipped. Not thread-safe per call; calls are independent.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace kelm::desktop {

struct WalkedEntry {
  std::string name;           // the file name's bytes as stored
  std::string relative_path;  // below the root, "/"-separated bytes
  bool is_dir = false;        // by the entry's own type
};

struct WalkOptions {
  using Clock = std::chrono::steady_clock;
  // 1: only the root's direct entries; 0: no limit.
  std::size_t max_depth = 0;
  // The walk stops after reading this many folder entries (left-out ones
  // count too: they cost as much); 0: no limit.
  std::size_t max_entries = 0;
  // The walk stops once `now` reaches the deadline.
  Clock::time_point deadline = Clock::time_point::max();
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

// Calls `visit` for every entry that is not left out, in the file system's
// order, parents before their contents. `visit` returns false to stop; the
// walk also stops when its entry or time budget is spent.
void walk_workspace(const std::filesystem::path& root, const WalkOptions& options,
                    const std::function<bool(const WalkedEntry&)>& visit);

}  // namespace kelm::desktop
