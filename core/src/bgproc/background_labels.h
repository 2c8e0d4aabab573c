#pragma once
// Which background command of the agent a process runs: the commands of the
// session's Bash tool uses marked run_in_background, matched against a
// process's command line. Pure functions; any thread.
#include <optional>
#include <string>
#include <vector>

namespace kelm::bgproc {

// The commands of every "assistant" event's tool_use blocks named "Bash"
// with input.run_in_background true and a text input.command, in event and
// block order. `stored_events` are the events' JSON texts in seq order; texts
// that are not JSON are skipped.
std::vector<std::string> background_commands(const std::vector<std::string>& stored_events);

// The first non-empty candidate that occurs in the arguments joined by
// single spaces; none when no candidate does.
std::optional<std::string> background_label(const std::vector<std::string>& cmd,
                                            const std::vector<std::string>& candidates);

}  // namespace kelm::bgproc
