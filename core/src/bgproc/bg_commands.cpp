/*
 * Lists and kills the processes an agent child has started, working from one reading of the
 * process table. Both operations first confirm that the agent is still the same running process,
 * then walk the parent links below it. Listing shows only direct children, labelled from the
 * session's stored events, while killing covers a whole subtree. Before each signal the process is
 * read again, because the table may have aged since it was taken.
 */
#include "bgproc/bg_commands.h"

#include <fmt/format.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <unordered_set>

#include "bgproc/background_labels.h"
#include "bgproc/process_tree.h"
#include "util/unique_fd.h"

namespace kelm::bgproc {
namespace {

constexpr char kNoRoot[] = "сессия не запущена — нет процесса-родителя";

const ProcessEntry* find_entry(const ProcessSnapshot& snapshot, std::uint32_t pid) {
  for (const auto& entry : snapshot) {
    if (entry.pid == pid) return &entry;
  }
  return nullptr;
}

// The agent child as the root of its session's processes: only while it is
// still a running process of this table reading, started when the child was.
std::optional<std::uint32_t> live_root(const ProcessSnapshot& snapshot,
                                       std::optional<ProcessRoot> agent) {
  // Pid 0 is what a default ProcessRoot holds and names no process to search for.
  if (!agent || agent->pid == 0) return std::nullopt;
  const ProcessEntry* entry = find_entry(snapshot, agent->pid);
  if (entry == nullptr || entry->exited()) return std::nullopt;
  // Equal pid with different start ticks means that the agent ended and another process now has
  // its number.
  if (entry->start_ticks != agent->start_ticks) return std::nullopt;
  return agent->pid;
}

// Sends SIGKILL to exactly the process of the table reading: the pidfd pins
// the process, and its start time, read after the pidfd was opened, proves
// that the pid was not reused in between. False when the process is gone,
// differs, or the signal was refused.
bool kill_exactly(const ProcessEntry& expected) {
  // pid_t is signed, so a larger value would turn negative in the cast below.
  if (expected.pid < 1 || expected.pid > static_cast<std::uint32_t>(INT_MAX)) return false;
  util::UniqueFd pidfd(
      static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(expected.pid), 0)));
  if (!pidfd.valid()) return false;
  auto now = read_process(expected.pid);
  // A zombie takes the signal but is already dead: that is no live process.
  if (!now || now->start_ticks != expected.start_ticks || now->exited()) return false;
  return ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0) == 0;
}

}  // namespace

nlohmann::ordered_json to_json(const BgProcess& process) {
  // ordered_json keeps insertion order, so the order of these assignments is the order of the
  // output.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["pid"] = process.pid;
  out["ppid"] = process.ppid;
  out["name"] = process.name;
  out["cmd"] = process.cmd;
  out["start_time"] = process.start_time;
  out["label"] = process.label ? nlohmann::ordered_json(*process.label) : nullptr;
  out["background"] = process.background;
  return out;
}

nlohmann::ordered_json to_json(const std::vector<BgProcess>& processes) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& process : processes) out.push_back(to_json(process));
  return out;
}

std::vector<BgProcess> list_bg_processes_in(const ProcessSnapshot& snapshot,
                                            std::optional<ProcessRoot> agent,
                                            const std::vector<std::string>& stored_events) {
  const auto root = live_root(snapshot, agent);
  // A session without a live agent simply has an empty list here; kill_bg_process_in reports the
  // same state as an error.
  if (!root) return {};
  const std::vector<std::string> candidates = background_commands(stored_events);
  const auto below = process_descendants(process_parent_map(snapshot), *root);
  ProcessSnapshot entries = filter_processes_by_pid(
      snapshot, std::unordered_set<std::uint32_t>(below.begin(), below.end()));
  // start_time has whole-second resolution, so ties are common; the stable sort leaves them in
  // table order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.start_time < b.start_time; });
  std::vector<BgProcess> out;
  for (auto& entry : entries) {
    // The set holds descendants of any depth. If the agent 100 started 200 and 200 started 300,
    // only 200 is listed, since the parent of 300 is 200.
    if (entry.ppid != *root) continue;
    BgProcess process;
    process.pid = entry.pid;
    process.ppid = entry.ppid;
    // entries is this function's own copy, so moving the strings out leaves the caller's snapshot
    // intact.
    process.name = std::move(entry.name);
    process.cmd = std::move(entry.cmd);
    process.start_time = entry.start_time;
    // Must read process.cmd and not entry.cmd, which the move above has emptied into it.
    process.label = background_label(process.cmd, candidates);
    process.background = process.label.has_value();
    out.push_back(std::move(process));
  }
  return out;
}

Status kill_bg_process_in(const ProcessSnapshot& snapshot, std::optional<ProcessRoot> agent,
                          std::uint32_t pid) {
  const auto root = live_root(snapshot, agent);
  if (!root) return fail(kNoRoot);
  const ParentMap parents = process_parent_map(snapshot);
  // The pid comes from the caller, so ancestry is checked before anything is signalled; a process
  // outside this session's tree is refused.
  if (!is_below(parents, pid, *root)) {
    return fail(fmt::format("pid {} is not a descendant of session root {} — refused", pid, *root));
  }
  // The full list is fixed before the first signal. Killing a parent makes the kernel give its
  // children a new parent, but the links used here come from the snapshot and do not change.
  std::vector<std::uint32_t> victims = process_descendants(parents, pid);
  victims.push_back(pid);
  int accepted = 0;
  for (std::uint32_t victim : victims) {
    // A victim that has ended or whose pid was reused is passed over, and the loop goes on with
    // the rest.
    if (const ProcessEntry* entry = find_entry(snapshot, victim); entry && kill_exactly(*entry)) {
      ++accepted;
    }
  }
  // One accepted signal is enough for success: with three victims of which two had already ended,
  // accepted is 1 and the result is ok.
  if (accepted == 0) return fail(fmt::format("SIGKILL reached no live process under {}", pid));
  return ok();
}

std::vector<BgProcess> list_bg_processes(std::optional<ProcessRoot> agent,
                                         const std::vector<std::string>& stored_events) {
  return list_bg_processes_in(read_process_table(), agent, stored_events);
}

Status kill_bg_process(std::optional<ProcessRoot> agent, std::uint32_t pid) {
  return kill_bg_process_in(read_process_table(), agent, pid);
}

}  // namespace kelm::bgproc
