#pragma once
// Stream events on their way to the page: the web form of a stored event,
// sending it as "kelm://stream-event", and storing-then-sending the events
// the desktop side makes itself (method reports, waves, done marks).
// Any thread.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell_api/ports.h"
#include "store/records.h"
#include "store/run_store.h"
#include "util/result.h"

namespace kelm::bridge {

inline constexpr const char* kStreamEventName = "kelm://stream-event";

// {seq, session_key, event} in that order, the event as an object.
nlohmann::ordered_json serialize_stream_event(const store::StreamEventRecord& record);

// The JSON text of serialize_stream_event(record), written into `out` (which
// it clears, keeping its room) with the event dumped once, straight into it.
void write_stream_event_text(std::string& out, const store::StreamEventRecord& record);
// The same for a stored row: its event text goes as it stands when it is one
// valid JSON value, as null when it is not (the stored text is the dump of the
// event, so the page gets what the parsed value would have given).
void write_stored_stream_event_text(std::string& out, std::int64_t seq,
                                    std::string_view session_key, std::string_view event_text);

Status emit_stream_event(shell::EventSink& events, const store::StreamEventRecord& record);

class StreamEventPump;

// Stores `event` under the desktop run and has `pump` send it in its seq
// order; without a pump it is sent at once with its new seq. A failed store
// write drops the event silently; a failed send is ignored.
void append_desktop_event(shell::EventSink& events, const store::RunStore& run_store,
                          std::string_view session_key, const nlohmann::json& event,
                          StreamEventPump* pump = nullptr);

}  // namespace kelm::bridge
