#pragma once
// The stream-event pump: one task that sends every event the engine stored to
// the page. A method session's report events come through it like any other:
// the engine stores each right after the message that holds its block.
//
// Thread: a task of its own; returns when every sender of the queue is gone
// and the queue is drained.
#include <memory>

#include "shell_api/ports.h"
#include "store/records.h"
#include "store/run_store.h"
#include "util/bounded_queue.h"

namespace kelm::bridge {

// Handles one received event: sends it.
void pump_one(shell::EventSink& events, const store::StreamEventRecord& record);

void stream_event_pump(shell::EventSink& events, util::Receiver<store::StreamEventRecord> queue,
                       std::shared_ptr<store::RunStore> run_store);

}  // namespace kelm::bridge
