#pragma once
// The two commands on a session's background processes: list the agent
// child's direct children (labelled with the background command each runs)
// and kill one of them together with everything below it.
//
// Both read the process table afresh and keep nothing; they hold no lock and
// may run on any thread (the dispatcher runs them on the GUI thread).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bgproc/process_table.h"
#include "util/result.h"

namespace kelm::bgproc {

struct BgProcess {
  std::uint32_t pid = 0;
  std::uint32_t ppid = 0;  // the agent child's pid
  std::string name;
  std::vector<std::string> cmd;
  std::uint64_t start_time = 0;  // unix seconds
  std::optional<std::string> label;
  bool background = false;  // label is not none
};

// {"pid","ppid","name","cmd","start_time","label","background"} in this order.
nlohmann::ordered_json to_json(const BgProcess& process);
nlohmann::ordered_json to_json(const std::vector<BgProcess>& processes);

// `agent` is the session's agent child as the transport started it (none
// when the session never had one). It is the root only while a running
// process of the table has its pid and its start time: a child that ended,
// and a process that took its pid over since, are no root. `stored_events`
// are the session's stored stream events (JSON texts, seq order; empty when
// they could not be read). Never fails.
std::vector<BgProcess> list_bg_processes(std::optional<ProcessRoot> agent,
                                         const std::vector<std::string>& stored_events);

// Kills `pid` and everything below it with SIGKILL, the subtree first.
// Errors: "сессия не запущена — нет процесса-родителя" (no live agent
// child), "pid {} is not a descendant of session root {} — refused",
// "SIGKILL reached no live process under {}". Each process is signalled
// through a pidfd only after its start time matches the table reading, so a
// pid reused since then is never hit.
Status kill_bg_process(std::optional<ProcessRoot> agent, std::uint32_t pid);

// The same, deciding on a given table reading instead of a fresh one.
std::vector<BgProcess> list_bg_processes_in(const ProcessSnapshot& snapshot,
                                            std::optional<ProcessRoot> agent,
                                            const std::vector<std::string>& stored_events);
Status kill_bg_process_in(const ProcessSnapshot& snapshot, std::optional<ProcessRoot> agent,
                          std::uint32_t pid);

}  // namespace kelm::bgproc
