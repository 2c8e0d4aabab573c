#pragma once
// Waiting for an agent to record the result of one of its tool uses.
//
// An agent saves its conversation only as it goes; killed right after the
// operator allowed a tool use, it may have saved nothing of the turn, and a
// later `--resume` of that session finds no conversation at all. Stopping it
// once the tool's result has been stored keeps the conversation resumable.
//
// Any thread but the GUI thread: it polls the run store until the result
// appears, the limit passes or `stop` is asked.
#include <chrono>
#include <stop_token>
#include <string_view>

#include "store/run_store.h"

namespace kelm::desktop {

// Whether `event` (a stored event's JSON text) is the agent's "user" message
// carrying the result of `tool_use_id`.
bool carries_tool_result(std::string_view event, std::string_view tool_use_id);

// True once a result of `tool_use_id` is stored under `session_key`; false
// when `limit` passed, `stop` was asked or the store failed.
bool wait_for_tool_result(const store::RunStore& store, std::string_view session_key,
                          std::string_view tool_use_id, std::chrono::milliseconds limit,
                          const std::stop_token& stop);

}  // namespace kelm::desktop
