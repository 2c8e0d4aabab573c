#pragma once
// Registry time and the form of a session id. Pure functions of their
// arguments (now_secs reads the wall clock); any thread may call them.
#include <chrono>
#include <cstdint>
#include <string>

namespace kelm::registry {

// Whole unix seconds of a wall-clock reading; 0 when it lies before 1970.
int64_t unix_secs(std::chrono::system_clock::time_point at);
// The sub-second part of a wall-clock reading in nanoseconds; 0 before 1970.
int64_t subsec_nanos(std::chrono::system_clock::time_point at);
// unix_secs of the system clock now.
int64_t now_secs();

// "s-", the creation seconds, "-", then the nanoseconds and the process id
// written one after the other in decimal: 123456789 ns and process 4242 at
// 1700000000 give "s-1700000000-1234567894242".
std::string format_session_id(int64_t created_secs, int64_t nanos, int64_t pid);

}  // namespace kelm::registry
