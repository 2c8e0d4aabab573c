#pragma once
// A snapshot of the operating system's process table, read afresh from /proc
// on every call. Processes that vanish or cannot be read while the table is
// read are left out. Pure reading; any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelm::bgproc {

struct ProcessEntry {
  std::string name;              // invalid UTF-8 replaced
  std::vector<std::string> cmd;  // command-line arguments, invalid UTF-8 replaced
  std::uint64_t start_time = 0;  // unix seconds
  std::uint32_t pid = 0;
  std::uint32_t ppid = 0;  // 0 when the process has no parent
  // Identity beyond the pid: the start in clock ticks after boot, exact
  // enough that a reused pid never compares equal.
  std::uint64_t start_ticks = 0;
  char state = '?';  // 'R', 'S', 'Z' ...

  bool exited() const { return state == 'Z' || state == 'X' || state == 'x'; }
};

using ProcessSnapshot = std::vector<ProcessEntry>;

// One process named by its pid and its start, so that a process that took
// the pid over later is never taken for it.
struct ProcessRoot {
  std::uint32_t pid = 0;
  std::uint64_t start_ticks = 0;
  bool operator==(const ProcessRoot&) const = default;
};

ProcessSnapshot read_process_table(const std::filesystem::path& proc = "/proc");

// One process read from /proc; none when it is gone or unreadable.
std::optional<ProcessEntry> read_process(std::uint32_t pid,
                                         const std::filesystem::path& proc = "/proc");

// The process that has `pid` now; none when it is gone or unreadable.
std::optional<ProcessRoot> process_root(std::uint32_t pid);

}  // namespace kelm::bgproc
