#include "bridge/stream_event_pump.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "bridge/stream_events.h"

namespace kelm::bridge {

namespace {

// How long the pump waits for the page's room before it looks again whether
// the engine is gone, and before it reads again from a store that failed.
constexpr auto kRoomPoll = std::chrono::milliseconds(100);

}  // namespace

StreamEventPump::StreamEventPump(shell::EventSink& events,
                                 std::shared_ptr<store::RunStore> run_store, Options options)
    : events_(events), run_store_(std::move(run_store)), options_(options) {
  options_.read_batch = std::max<std::size_t>(options_.read_batch, 1);
  options_.take_batch = std::max<std::size_t>(options_.take_batch, 1);
  if (auto last = run_store_->last_stream_event_seq()) {
    stats_.last_seq = *last;
  } else {
    spdlog::warn("stream-event pump: the last stored seq is unknown: {}", last.error().message);
  }
}

StreamEventPump::~StreamEventPump() = default;

void StreamEventPump::stored(std::int64_t seq) {
  {
    std::lock_guard lock(mu_);
    stored_ahead_ = std::max(stored_ahead_, seq);
  }
  ring();
}

StreamEventPump::Stats StreamEventPump::stats() const {
  std::lock_guard lock(mu_);
  return stats_;
}

void StreamEventPump::ring() {
  bool wake = false;
  {
    std::lock_guard lock(mu_);
    rung_ = true;
    // The engine rings at every live copy: it makes the system call of a
    // wake-up only when the pump sleeps.
    wake = sleeping_;
  }
  if (wake) rung_cv_.notify_all();
}

void StreamEventPump::wait_for_ring(std::optional<std::chrono::milliseconds> at_most) {
  std::unique_lock lock(mu_);
  sleeping_ = true;
  if (at_most) {
    rung_cv_.wait_for(lock, *at_most, [&] { return rung_; });
  } else {
    rung_cv_.wait(lock, [&] { return rung_; });
  }
  sleeping_ = false;
  rung_ = false;
}

bool StreamEventPump::wait_for_room() {
  std::unique_lock lock(mu_);
  while (!room_) {
    if (rung_cv_.wait_for(lock, kRoomPoll, [&] { return room_; })) break;
    if (queue_->is_finished()) return false;
  }
  return true;
}

void StreamEventPump::run(util::Receiver<store::StreamEventRecord> queue) {
  queue_ = &queue;
  queue.set_wake_hook([this] { ring(); });
  events_.on_room([this] {
    {
      std::lock_guard lock(mu_);
      room_ = true;
    }
    rung_cv_.notify_all();
  });
  // From zero: copies refused before run() began count too.
  std::uint64_t refused_seen = 0;
  std::vector<store::StreamEventRecord> taken;
  bool going = true;
  while (going) {
    taken.clear();
    const auto status = queue.try_receive_many(taken, options_.take_batch);
    if (status == util::ReceiveStatus::kItem) {
      for (auto& record : taken) {
        if (!(going = send_live(std::move(record)))) break;
      }
      continue;
    }
    // The queue is empty: read back what it refused meanwhile, and what was
    // stored outside the engine. Refusals made before the queue was found
    // empty are all counted by now.
    const std::uint64_t refused = queue.refused();
    bool behind = refused != refused_seen;
    refused_seen = refused;
    std::int64_t announced = 0;
    {
      std::lock_guard lock(mu_);
      announced = stored_ahead_;
    }
    // An announced seq may be gone from the store (its session deleted): a
    // read to the end settles it all the same.
    behind = behind || announced > std::max(stats_.last_seq, settled_ahead_);
    if (behind) {
      going = send_from_store(0);
      if (!read_failed_) settled_ahead_ = std::max(settled_ahead_, announced);
      if (read_failed_) {
        read_failed_ = false;
        // The engine is gone: nothing will be stored any more.
        if (status == util::ReceiveStatus::kClosed) break;
        // A store that cannot be read now is asked again a little later, or
        // with the next copy, rather than at once in a loop.
        wait_for_ring(kRoomPoll);
      }
      continue;
    }
    if (status == util::ReceiveStatus::kClosed) break;
    wait_for_ring();
  }
  events_.on_room({});
  queue.set_wake_hook({});
  queue_ = nullptr;
}

bool StreamEventPump::send_live(store::StreamEventRecord record) {
  // Sent already: it was read back from the store before its copy came.
  if (record.seq <= stats_.last_seq) return true;
  if (record.seq > stats_.last_seq + 1) {
    if (!send_from_store(record.seq)) return false;
    if (record.seq <= stats_.last_seq) return true;
  }
  write_stream_event_text(text_, record);
  return send(record.seq, false);
}

bool StreamEventPump::send_from_store(std::int64_t before_seq) {
  for (;;) {
    auto rows =
        run_store_->list_stream_events_between(stats_.last_seq, before_seq, options_.read_batch);
    {
      std::lock_guard lock(mu_);
      ++stats_.store_reads;
    }
    if (!rows) {
      spdlog::warn("stream-event pump: reading stored events failed: {}", rows.error().message);
      read_failed_ = true;
      return true;
    }
    for (const auto& row : *rows) {
      write_stored_stream_event_text(text_, row.seq, row.session_key, row.event);
      if (!send(row.seq, true)) return false;
    }
    if (rows->size() < options_.read_batch) return true;
  }
}

bool StreamEventPump::send(std::int64_t seq, bool from_store) {
  for (;;) {
    {
      std::lock_guard lock(mu_);
      room_ = false;
    }
    if (events_.offer_text(kStreamEventName, text_) == shell::Offer::kTaken) break;
    {
      std::lock_guard lock(mu_);
      ++stats_.refusals;
    }
    if (!wait_for_room()) return false;
  }
  std::lock_guard lock(mu_);
  stats_.last_seq = seq;
  ++stats_.sent;
  if (from_store) ++stats_.from_store;
  return true;
}

void stream_event_pump(shell::EventSink& events, util::Receiver<store::StreamEventRecord> queue,
                       std::shared_ptr<store::RunStore> run_store) {
  StreamEventPump(events, std::move(run_store)).run(std::move(queue));
}

}  // namespace kelm::bridge
