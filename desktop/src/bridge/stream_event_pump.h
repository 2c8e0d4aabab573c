#pragma once
// The stream-event pump: one task that sends every stored event to the page,
// each exactly once and in seq order. A method session's report events come
// through it like any other: the engine stores each right after the message
// that holds its block.
//
// The store is the truth; the engine's live copies only spare reading it. A
// live copy is lost when the engine's stream-event queue is full (the engine
// never waits for the pump) and the pump does not wait for the page either:
// when the page has no room the pump holds on and the engine's copies
// overflow. Either way the pump reads the missing seqs back from core.db in
// seq order, a few hundred rows at a time: on a gap before a live copy, and
// once the queue is empty after it refused copies. Events stored outside the
// engine (the desktop's own) are announced with stored() and read back the
// same way, so they take their place in the order too.
//
// Thread: run() on a task of its own; returns when every sender of the queue
// is gone and the queue is drained. stored() from any thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell_api/ports.h"
#include "store/records.h"
#include "store/run_store.h"
#include "util/bounded_queue.h"

namespace kelm::bridge {

class StreamEventPump {
 public:
  struct Options {
    std::size_t read_batch = 256;  // rows per read from the store
    std::size_t take_batch = 256;  // live copies taken from the queue at once
  };

  // What is stored when the pump is made is history: it sends only events
  // stored later. Make it before the engine starts storing.
  StreamEventPump(shell::EventSink& events, std::shared_ptr<store::RunStore> run_store,
                  Options options);
  StreamEventPump(shell::EventSink& events, std::shared_ptr<store::RunStore> run_store)
      : StreamEventPump(events, std::move(run_store), Options{}) {}
  ~StreamEventPump();
  StreamEventPump(const StreamEventPump&) = delete;
  StreamEventPump& operator=(const StreamEventPump&) = delete;

  // Event `seq` was stored outside the engine: it goes to the page in its
  // order. Never waits.
  void stored(std::int64_t seq);

  void run(util::Receiver<store::StreamEventRecord> queue);

  struct Stats {
    std::uint64_t sent = 0;         // events handed to the page
    std::uint64_t from_store = 0;   // of those, read back from the store
    std::uint64_t refusals = 0;     // offers the page refused for lack of room
    std::uint64_t store_reads = 0;  // reads from the store, failed ones included
    std::int64_t last_seq = 0;      // the seq sent last
  };
  Stats stats() const;

 private:
  // Each returns false when the pump must end (the queue finished while it
  // waited for the page).
  bool send_live(store::StreamEventRecord record);
  bool send_from_store(std::int64_t before_seq);
  // Offers text_, the payload of event `seq`.
  bool send(std::int64_t seq, bool from_store);
  void ring();
  // Until rung, or `at_most` passed.
  void wait_for_ring(std::optional<std::chrono::milliseconds> at_most = std::nullopt);
  bool wait_for_room();

  shell::EventSink& events_;
  const std::shared_ptr<store::RunStore> run_store_;
  Options options_;                                            // constant after construction
  util::Receiver<store::StreamEventRecord>* queue_ = nullptr;  // while run() runs
  bool read_failed_ = false;        // run() only: the last read from the store failed
  std::int64_t settled_ahead_ = 0;  // run() only: announced seqs read to the end
  std::string text_;                // run() only: the payload being sent, its room kept

  mutable std::mutex mu_;
  std::condition_variable rung_cv_;
  bool rung_ = false;              // guarded by mu_: work may be waiting
  bool sleeping_ = false;          // guarded by mu_: run() waits for a ring
  bool room_ = false;              // guarded by mu_: the page made room
  std::int64_t stored_ahead_ = 0;  // guarded by mu_: highest seq announced by stored()
  Stats stats_;                    // guarded by mu_; last_seq written by run() only
};

// Runs a pump made on the spot over `queue` (tests, and callers that announce
// no events of their own).
void stream_event_pump(shell::EventSink& events, util::Receiver<store::StreamEventRecord> queue,
                       std::shared_ptr<store::RunStore> run_store);

}  // namespace kelm::bridge
