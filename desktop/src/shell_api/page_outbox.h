#pragma once
// The page outbox: everything on its way to the page waits here, in the order
// sent, and goes to the page in batches, one script call per batch, with at
// most a few calls in flight. A page that falls behind therefore costs one
// call per batch, not one per message, and a bounded amount of waiting
// messages: offer() refuses beyond the bound ("the page has no room") and the
// room hook is called once a batch left.
//
// Latest-value events (the snapshot) wait in a slot of their own per name: a
// newer one replaces the older, and they go at the end of a batch at most once
// a frame. A page that (re)loads gets the latest of each at once.
//
// Threads: send, offer, send_latest, set_room_hook and stats may be called from
// any thread and never wait for the page. The page channel, the scheduled
// tasks, page_replaced and page_ready run on the GUI thread; the room hook is
// called there too, outside the outbox's lock.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell_api/ports.h"

namespace kelm::shell {

struct OutboxLimits {
  std::size_t batch_messages = 1024;    // at most this many messages in one call
  std::size_t batch_bytes = 1u << 20;   // and about this much text (one larger message goes alone)
  std::size_t max_in_flight = 2;        // calls the page has not finished yet
  std::size_t room_messages = 8192;     // offer() refuses once this many wait
  std::size_t room_bytes = 16u << 20;   // or this much text
  std::chrono::milliseconds frame{16};  // latest-value events at most once per frame
};

// The page end of the outbox. GUI thread.
class PageChannel {
 public:
  virtual ~PageChannel() = default;
  // Hands `list`, the JSON text of an array of messages, to the page's
  // window.__kelmIpc.deliverBatch. `done` is called once when the call ended,
  // delivered or failed (at once when there is no page to call).
  virtual void deliver_batch(std::string list, std::function<void()> done) = 0;
};

// The JSON text of one message: {"event": name, "payload": value}, invalid
// UTF-8 replaced.
std::string page_message_text(const std::string& event, const nlohmann::ordered_json& payload);

class PageOutbox : public std::enable_shared_from_this<PageOutbox> {
 public:
  using Clock = std::chrono::steady_clock;
  struct Deps {
    std::shared_ptr<PageChannel> page;
    // Runs the task on the GUI thread after `delay` (zero: soon). Never waits.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> task)> run_on_gui;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
  };

  static std::shared_ptr<PageOutbox> make(Deps deps, OutboxLimits limits = {});

  // Queues a message (page_message_text) however much waits.
  void send(std::string message);
  // Queues a message unless the page has no room.
  Offer offer(std::string message);
  // The same for the message of `event` around `payload_text`, JSON text
  // already (valid UTF-8, one complete value), written as it stands straight
  // into the batch it goes with.
  Offer offer(const std::string& event, std::string_view payload_text);
  // Replaces the latest message of `event`.
  void send_latest(const std::string& event, std::string message);
  void set_room_hook(std::function<void()> hook);
  // Runs `task` once the calls carrying every message queued so far have
  // ended (at once when none waits or is in flight; on the GUI thread
  // otherwise). Latest-value events are not waited for.
  void after_sent(std::function<void()> task);

  // The view began showing a new document: the calls in flight belong to the
  // old one and are not waited for. GUI thread.
  void page_replaced();
  // The new document is ready: the latest of each latest-value event goes to
  // it with the next batch, frame or not. GUI thread.
  void page_ready();

  struct Stats {
    std::size_t waiting = 0;        // queued messages
    std::size_t waiting_bytes = 0;  // their text
    std::size_t in_flight = 0;      // calls not finished
    std::uint64_t calls = 0;        // calls made so far
    std::uint64_t sent = 0;         // messages handed to the page so far
  };
  Stats stats() const;

 private:
  PageOutbox(Deps deps, OutboxLimits limits) : deps_(std::move(deps)), limits_(limits) {}

  bool has_room_locked() const;
  // The batch that a message of `size` bytes joins: the newest, or a new one.
  std::string& batch_for_locked(std::size_t size);
  // Posts a flush when none is posted and a call may start.
  void wake_locked();
  void flush();
  void call_done(std::uint64_t generation, std::uint64_t messages);
  // The after_sent tasks whose messages have all reached the page.
  std::vector<std::function<void()>> take_due_locked();

  struct Latest {
    std::string text;
    bool due = false;  // not yet sent to the current page
  };

  // Waiting messages, already joined into the text of the call they go with
  // ("[" and the messages, without the closing bracket): the senders' threads
  // write the batches, the GUI thread only hands them to the page.
  struct Batch {
    std::string text;
    std::size_t messages = 0;
    std::size_t bytes = 0;  // of the messages
  };

  const Deps deps_;
  const OutboxLimits limits_;
  mutable std::mutex mu_;
  std::deque<Batch> batches_;                     // guarded by mu_
  std::size_t queued_ = 0;                        // guarded by mu_: messages in batches_
  std::size_t queued_bytes_ = 0;                  // guarded by mu_
  std::map<std::string, Latest> latest_;          // guarded by mu_
  std::optional<Clock::time_point> last_latest_;  // guarded by mu_: none sent yet
  bool latest_now_ = false;                       // guarded by mu_: the page asked for it
  bool timer_posted_ = false;                     // guarded by mu_
  bool flush_posted_ = false;                     // guarded by mu_
  bool room_wanted_ = false;                      // guarded by mu_
  std::function<void()> room_hook_;               // guarded by mu_
  std::size_t in_flight_ = 0;                     // guarded by mu_
  std::uint64_t generation_ = 0;                  // guarded by mu_
  std::uint64_t calls_ = 0;                       // guarded by mu_
  std::uint64_t sent_ = 0;                        // guarded by mu_
  std::uint64_t queued_total_ = 0;                // guarded by mu_: batch messages ever queued
  std::uint64_t delivered_ = 0;                   // guarded by mu_: of those, in ended calls
  // after_sent tasks with the queued_total_ they wait for, in that order.
  std::deque<std::pair<std::uint64_t, std::function<void()>>> after_sent_;  // guarded by mu_
};

}  // namespace kelm::shell
