#include "bridge/stream_events.h"

#include "bridge/stream_event_pump.h"
#include "util/json.h"

namespace kelm::bridge {

nlohmann::ordered_json serialize_stream_event(const store::StreamEventRecord& record) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["seq"] = record.seq;
  out["session_key"] = record.session_key;
  out["event"] = record.event;
  return out;
}

Status emit_stream_event(shell::EventSink& events, const store::StreamEventRecord& record) {
  return events.emit(kStreamEventName, serialize_stream_event(record));
}

void append_desktop_event(shell::EventSink& events, const store::RunStore& run_store,
                          std::string_view session_key, const nlohmann::json& event,
                          StreamEventPump* pump) {
  auto seq = run_store.append_stream_event(store::kDesktopRunId, session_key, util::json_dump(event));
  if (!seq) return;
  if (pump != nullptr) {
    pump->stored(*seq);
    return;
  }
  (void)emit_stream_event(events, store::StreamEventRecord{*seq, std::string(session_key), event});
}

}  // namespace kelm::bridge
