/*
 * Senders on any thread append to the newest batch under mu_ and post at most one flush; the
 * flush, on the GUI thread, takes batches from the front and hands each to the page. When a call
 * ends, call_done frees its slot and wakes the next flush, so the queue drains at the page's pace.
 * Callbacks into other code, except run_on_gui and the clock, run after mu_ is released, so they
 * may call the outbox again.
 */
#include "shell_api/page_outbox.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kelm::shell {

namespace {

// An event name of the shell's naming rule needs no escape in JSON: it is
// written as it stands, not through a value of its own for every message.
bool plain_name(const std::string& event) {
  return std::all_of(event.begin(), event.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

void append_envelope_head(std::string& out, const std::string& event) {
  out += R"({"event":)";
  if (plain_name(event)) {
    out += '"';
    out += event;
    out += '"';
  } else {
    out += nlohmann::ordered_json(event).dump(-1, ' ', false,
                                              nlohmann::json::error_handler_t::replace);
  }
  out += R"(,"payload":)";
}

}  // namespace

std::string page_message_text(const std::string& event, const nlohmann::ordered_json& payload) {
  // Assembled around the payload's own text, so the payload is not copied.
  std::string text;
  append_envelope_head(text, event);
  text += payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text += '}';
  return text;
}

std::shared_ptr<PageOutbox> PageOutbox::make(Deps deps, OutboxLimits limits) {
  return std::shared_ptr<PageOutbox>(new PageOutbox(std::move(deps), limits));
}

// Tested before a message is added, so the last one taken may pass the byte bound by its own size.
bool PageOutbox::has_room_locked() const {
  return queued_ < limits_.room_messages && queued_bytes_ < limits_.room_bytes;
}

// The counters are raised here, so the caller must append exactly `size` bytes to the returned
// text before it releases mu_. With the default limit of 1048576, a batch holding 1000000 bytes
// takes no message of 50000: a new batch is opened.
std::string& PageOutbox::batch_for_locked(std::size_t size) {
  // A message joins the newest batch while it stays within a call's bounds;
  // one larger than a call's text goes alone.
  if (batches_.empty() || batches_.back().messages >= limits_.batch_messages ||
      batches_.back().bytes + size > limits_.batch_bytes) {
    Batch& batch = batches_.emplace_back();
    batch.text.reserve(std::min(size, limits_.batch_bytes) + 2);
    batch.text += '[';
  }
  Batch& batch = batches_.back();
  if (batch.messages > 0) batch.text += ',';
  ++batch.messages;
  batch.bytes += size;
  ++queued_;
  ++queued_total_;
  queued_bytes_ += size;
  return batch.text;
}

void PageOutbox::wake_locked() {
  // At the call limit nothing needs posting, since call_done wakes the outbox again.
  if (flush_posted_ || in_flight_ >= limits_.max_in_flight) return;
  flush_posted_ = true;
  // Called with mu_ held: run_on_gui must not run the task inline, or flush would lock mu_ a
  // second time. The weak pointer lets a posted task outlive the outbox.
  deps_.run_on_gui(std::chrono::milliseconds::zero(), [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->flush();
  });
}

void PageOutbox::send(std::string message) {
  std::lock_guard lock(mu_);
  batch_for_locked(message.size()) += message;
  wake_locked();
}

Offer PageOutbox::offer(std::string message) {
  std::lock_guard lock(mu_);
  if (!has_room_locked()) {
    room_wanted_ = true;
    return Offer::kNoRoom;
  }
  batch_for_locked(message.size()) += message;
  wake_locked();
  return Offer::kTaken;
}

Offer PageOutbox::offer(const std::string& event, std::string_view payload_text) {
  std::lock_guard lock(mu_);
  if (!has_room_locked()) {
    room_wanted_ = true;
    return Offer::kNoRoom;
  }
  std::string head;
  append_envelope_head(head, event);
  // The head is built first because its length counts towards the batch choice; the 1 is the
  // closing brace.
  std::string& batch = batch_for_locked(head.size() + payload_text.size() + 1);
  batch += head;
  batch += payload_text;
  batch += '}';
  wake_locked();
  return Offer::kTaken;
}

void PageOutbox::send_latest(const std::string& event, std::string message) {
  std::lock_guard lock(mu_);
  // The slot stays after sending, so page_ready can send its text again. It is not counted in
  // queued_ and takes no room.
  Latest& slot = latest_[event];
  slot.text = std::move(message);
  slot.due = true;
  wake_locked();
}

void PageOutbox::set_room_hook(std::function<void()> hook) {
  std::lock_guard lock(mu_);
  room_hook_ = std::move(hook);
}

void PageOutbox::after_sent(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    if (delivered_ < queued_total_) {
      // With 10 messages queued so far and 7 delivered, the task waits for the count 10; messages
      // queued later do not delay it.
      after_sent_.emplace_back(queued_total_, std::move(task));
      return;
    }
  }
  task();
}

std::vector<std::function<void()>> PageOutbox::take_due_locked() {
  std::vector<std::function<void()>> due;
  // queued_total_ only grows, so the front holds the smallest count and the loop can stop at the
  // first task not yet due.
  while (!after_sent_.empty() && after_sent_.front().first <= delivered_) {
    due.push_back(std::move(after_sent_.front().second));
    after_sent_.pop_front();
  }
  return due;
}

void PageOutbox::page_replaced() {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(mu_);
    // A late answer from the old document carries the former generation, and call_done drops it.
    ++generation_;
    in_flight_ = 0;
    // The old document's calls are not waited for: what was handed to it
    // counts as delivered.
    delivered_ = queued_total_ - queued_;
    due = take_due_locked();
    wake_locked();
  }
  for (auto& task : due) task();
}

void PageOutbox::page_ready() {
  std::lock_guard lock(mu_);
  for (auto& [event, slot] : latest_) slot.due = true;
  latest_now_ = true;
  wake_locked();
}

PageOutbox::Stats PageOutbox::stats() const {
  std::lock_guard lock(mu_);
  return {queued_, queued_bytes_, in_flight_, calls_, sent_};
}

// Each pass starts one call, until the call limit is reached or nothing is left to send now.
void PageOutbox::flush() {
  for (;;) {
    std::string list;
    std::uint64_t generation = 0;
    std::uint64_t batch_messages = 0;
    std::function<void()> room_hook;
    {
      std::lock_guard lock(mu_);
      // Cleared under the lock before the queue is read, so a message sent after this pass can
      // post a new flush.
      flush_posted_ = false;
      if (in_flight_ >= limits_.max_in_flight) return;
      std::size_t count = 0;
      if (!batches_.empty()) {
        Batch& batch = batches_.front();
        list = std::move(batch.text);
        count = batch.messages;
        batch_messages = batch.messages;
        queued_ -= batch.messages;
        queued_bytes_ -= batch.bytes;
        batches_.pop_front();
      } else {
        list = "[";
      }
      bool latest_due = false;
      for (const auto& [event, slot] : latest_) latest_due = latest_due || slot.due;
      // Latest values join the call that is leaving anyway, even past the batch limits, or form a
      // call of their own when no batch waits.
      if (latest_due) {
        const auto now = deps_.now();
        if (latest_now_ || !last_latest_ || now - *last_latest_ >= limits_.frame) {
          for (auto& [event, slot] : latest_) {
            if (!slot.due) continue;
            if (count > 0) list += ',';
            list += slot.text;
            slot.due = false;
            ++count;
          }
          last_latest_ = now;
          latest_now_ = false;
        } else if (!timer_posted_) {
          timer_posted_ = true;
          // With a 16 ms frame and the last send 5.5 ms ago, the wait of 10.5 ms is rounded up to
          // 11, so the timer does not fire before the frame is over.
          const auto wait =
              std::chrono::ceil<std::chrono::milliseconds>(limits_.frame - (now - *last_latest_));
          deps_.run_on_gui(wait, [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self) return;
            {
              std::lock_guard lock(self->mu_);
              self->timer_posted_ = false;
            }
            self->flush();
          });
        }
      }
      if (room_wanted_ && has_room_locked()) {
        room_wanted_ = false;
        room_hook = room_hook_;
      }
      if (count == 0) {
        // An empty list marks that nothing can go now, for example when a latest value still waits
        // for its frame.
        list.clear();
      } else {
        list += ']';
        ++in_flight_;
        ++calls_;
        sent_ += count;
        generation = generation_;
      }
    }
    // The batch is already taken out, so messages the hook offers queue behind it and a later pass
    // picks them up.
    if (room_hook) room_hook();
    if (list.empty()) return;
    // `done` may run inside this call, which is why mu_ is free here. It reports batch_messages,
    // without the latest values, because delivered_ is compared with queued_total_.
    deps_.page->deliver_batch(std::move(list),
                              [weak = weak_from_this(), generation, batch_messages] {
                                if (auto self = weak.lock())
                                  self->call_done(generation, batch_messages);
                              });
  }
}

void PageOutbox::call_done(std::uint64_t generation, std::uint64_t messages) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(mu_);
    // page_replaced has already reset in_flight_ and counted these messages, so counting them
    // again would release after_sent tasks too early.
    if (generation != generation_ || in_flight_ == 0) return;
    --in_flight_;
    delivered_ += messages;
    due = take_due_locked();
    // Posted rather than flushed here: a page that answers at once would
    // otherwise nest one flush in the other for every batch.
    wake_locked();
  }
  for (auto& task : due) task();
}

}  // namespace kelm::shell
