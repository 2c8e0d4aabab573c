/*
 * Takes records from the queue one by one and discards each send's status, so a failed send does
 * not end the loop.
 */
#include "bridge/stream_event_pump.h"

#include "bridge/stream_events.h"

namespace kelm::bridge {

void pump_one(shell::EventSink& events, const store::StreamEventRecord& record) {
  (void)emit_stream_event(events, record);
}

void stream_event_pump(shell::EventSink& events, util::Receiver<store::StreamEventRecord> queue,
                       std::shared_ptr<store::RunStore> /*run_store*/) {
  while (auto record = queue.receive()) pump_one(events, *record);
}

}  // namespace kelm::bridge
