#pragma once
// Reading and writing the agent's line-delimited JSON ("stream-json").
// Pure functions; any thread. Lines written to the child are compact with
// object keys in byte order and carry no trailing newline here.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "transport/types.h"

namespace kelm::transport::stream_json {

// The member `name` when `value` is an object and the member is a string.
std::optional<std::string> str_field(const nlohmann::json& value, std::string_view name);

// The "text" of every "text" block of a stored "assistant" stream event's
// message content, joined with "\n"; none when there is no such block or the
// event is of another kind.
std::optional<std::string> assistant_text(const nlohmann::json& stored_event);

// The event for one stdout line (already decoded and without its line ending).
TransportEvent parse_stdout_line(std::string_view line);

// {"message":{"content":[image blocks..., text block],"role":"user"},"type":"user"}
nlohmann::json user_message(const UserInput& input);
std::string user_message_line(const UserInput& input);

// The control_response line that answers a permission request.
std::string control_response_allow(std::string_view request_id,
                                   const nlohmann::json& updated_input);
std::string control_response_deny(std::string_view request_id, std::string_view message);

}  // namespace kelm::transport::stream_json
