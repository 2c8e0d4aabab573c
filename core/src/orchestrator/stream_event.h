#pragma once
// The stream events the engine stores for an agent child's messages and for
// the operator's own message, as JSON objects (keys in byte order when
// written). Pure functions; any thread.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "transport/types.h"

namespace kelm::orchestrator {

// The stored form of an init, assistant, user, result or unknown event; none
// for the events that are never stored (control requests, stderr lines,
// exits, transport errors).
std::optional<nlohmann::json> stored_event(const transport::TransportEvent& event);
// The same form, with an assistant or user message moved out of `event`
// rather than copied (it is left null); every other member stays as it was.
// For the loop, which needs only the kind of such an event afterwards.
std::optional<nlohmann::json> take_stored_event(transport::TransportEvent& event);

// A stream event ready to be stored: the object and its compact text.
struct PreparedStreamEvent {
  nlohmann::json event;
  std::string text;
};

// take_stored_event with the text written: the work a forwarder does on its
// own thread so that the loop only has to store the row.
std::optional<PreparedStreamEvent> prepare_stream_event(transport::TransportEvent& event);

// The content blocks of an operator message: one base64 image block per
// image, then a text block when the text is not empty.
nlohmann::json user_content(const std::string& text,
                            const std::vector<transport::ImageInput>& images);

// {"kind":"user","session_id":null,"message":{"role":"user","content":[...]}}.
nlohmann::json operator_message_event(const std::string& text,
                                      const std::vector<transport::ImageInput>& images);

}  // namespace kelm::orchestrator
