#pragma once
// The stream-event pump: one task that sends every event the engine stored to
// the page, and turns the last report block of a method session's agent
// message into its report event (stored and sent like any other).
//
// Thread: a task of its own; returns when every sender of the queue is gone
// and the queue is drained.
#include <memory>

#include "shell_api/ports.h"
#include "store/records.h"
#include "store/run_store.h"
#include "util/bounded_queue.h"

namespace kelm::bridge {

// Handles one received event: sends it, then for keys beginning "lm-" stores
// and sends at most one report event.
void pump_one(shell::EventSink& events, const store::RunStore& run_store,
              const store::StreamEventRecord& record);

void stream_event_pump(shell::EventSink& events, util::Receiver<store::StreamEventRecord> queue,
                       std::shared_ptr<store::RunStore> run_store);

}  // namespace kelm::bridge
