#pragma once
// The report event that follows a method session's agent message: a method
// session (key beginning "lm-") prints its proposal or its report as the last
// fenced JSON block of a message, and the engine stores that block's report
// event right after the message (OrchestratorDeps::follow_up), so that every
// stored report block has its stored report event. Pure; any thread.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kelm::bridge {

// The report event of a stored "assistant" event of a method session; none
// for other keys, other kinds and messages without a report block.
std::optional<nlohmann::json> method_report_follow_up(const std::string& session_key,
                                                      const nlohmann::json& stored_event);

}  // namespace kelm::bridge
