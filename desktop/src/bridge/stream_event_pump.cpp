#include "bridge/stream_event_pump.h"

#include "bridge/stream_events.h"
#include "linear/method.h"
#include "transport/stream_json.h"

namespace kelm::bridge {

void pump_one(shell::EventSink& events, const store::RunStore& run_store,
              const store::StreamEventRecord& record) {
  (void)emit_stream_event(events, record);
  if (record.session_key.rfind("lm-", 0) != 0) return;
  auto text = transport::stream_json::assistant_text(record.event);
  if (!text) return;
  auto report = linear::method::report_event(*text);
  if (!report) return;
  // Report events go straight to the store and the page, never through the
  // queue, so they are never examined again.
  append_desktop_event(events, run_store, record.session_key, *report);
}

void stream_event_pump(shell::EventSink& events, util::Receiver<store::StreamEventRecord> queue,
                       std::shared_ptr<store::RunStore> run_store) {
  while (auto record = queue.receive()) pump_one(events, *run_store, *record);
}

}  // namespace kelm::bridge
