#include "bridge/stream_events.h"

#include <string>

#include "bridge/stream_event_pump.h"
#include "util/json.h"

namespace kelm::bridge {

nlohmann::ordered_json serialize_stream_event(const store::StreamEventRecord& record) {
  // ordered_json keeps insertion order, so the order of these assignments is the order on the
  // page.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["seq"] = record.seq;
  out["session_key"] = record.session_key;
  out["event"] = record.event;
  return out;
}

namespace {

// Dumps as util::json_dump does, appending to `out` without a string of its own.
void append_json(std::string& out, const nlohmann::json& value) {
  nlohmann::detail::serializer<nlohmann::json> writer(
      nlohmann::detail::output_adapter<char, std::string>(out), ' ',
      nlohmann::json::error_handler_t::replace);
  writer.dump(value, false, false, 0);
}

void write_head(std::string& out, std::int64_t seq, std::string_view session_key) {
  out.clear();
  out += R"({"seq":)";
  out += std::to_string(seq);
  out += R"(,"session_key":)";
  append_json(out, nlohmann::json(std::string(session_key)));
  out += R"(,"event":)";
}

}  // namespace

void write_stream_event_text(std::string& out, const store::StreamEventRecord& record) {
  write_head(out, record.seq, record.session_key);
  append_json(out, record.event);
  out += '}';
}

void write_stored_stream_event_text(std::string& out, std::int64_t seq,
                                    std::string_view session_key, std::string_view event_text) {
  write_head(out, seq, session_key);
  if (event_text.find('\0') != std::string_view::npos) {
    // A parse ends its input at a NUL: such a text goes as the value before
    // it, written again, never with the NUL.
    nlohmann::json event = nlohmann::json::parse(event_text, nullptr, false);
    append_json(out, event.is_discarded() ? nlohmann::json(nullptr) : event);
  } else if (nlohmann::json::accept(event_text)) {
    // accept() reads the text through without building a value.
    out += event_text;
  } else {
    out += "null";
  }
  out += '}';
}

Status emit_stream_event(shell::EventSink& events, const store::StreamEventRecord& record) {
  return events.emit(kStreamEventName, serialize_stream_event(record));
}

void append_desktop_event(shell::EventSink& events, const store::RunStore& run_store,
                          std::string_view session_key, const nlohmann::json& event,
                          StreamEventPump* pump) {
  auto seq =
      run_store.append_stream_event(store::kDesktopRunId, session_key, util::json_dump(event));
  if (!seq) return;
  if (pump != nullptr) {
    pump->stored(*seq);
    return;
  }
  (void)emit_stream_event(events, store::StreamEventRecord{*seq, std::string(session_key), event});
}

}  // namespace kelm::bridge
