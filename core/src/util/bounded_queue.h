#pragma once
// A bounded multi-producer queue with separate sending and receiving ends.
//
// make_bounded_queue(n) returns a Sender (copyable; any thread) and a Receiver
// (move-only; one consumer thread at a time). The queue closes for receiving
// once every Sender is gone or close() was called, after the items already
// queued have been taken; it closes for sending when the Receiver is gone or
// close() was called. An optional wake hook lets a consumer that waits on
// several sources (a poll loop, an inbox) learn that this queue has an item or
// has closed; it is called outside the queue's lock.
//
// A queue made with a refill batch greater than one wakes senders that wait
// for room only once that many places are free (or it closes), instead of
// at every item taken. Under a steady flood that turns one wake-up per item
// into one per batch for the receiving thread; senders still never pass the
// capacity, and try_send still takes any free place at once. Senders waiting
// for room are woken one at a time, each waking the next while room is left.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kelm::util {

enum class SendStatus { kSent, kFull, kClosed };
enum class ReceiveStatus { kItem, kTimeout, kClosed };

namespace detail {

template <typename T>
class QueueState {
 public:
  explicit QueueState(std::size_t capacity, std::size_t refill_batch = 1)
      : capacity_(capacity == 0 ? 1 : capacity),
        wake_at_(capacity_ - std::clamp<std::size_t>(refill_batch, 1, capacity_)) {}

  SendStatus push(T& item, bool wait) {
    std::function<void()> hook;
    bool pass_on = false;
    {
      std::unique_lock lock(mu_);
      if (wait) wait_for_room(lock);
      if (closed_) return SendStatus::kClosed;
      if (items_.size() >= capacity_) {
        ++refused_;
        return SendStatus::kFull;
      }
      items_.push_back(std::move(item));
      pass_on = room_for_a_waiting_sender();
      hook = hook_;
    }
    if (pass_on) not_full_.notify_one();
    not_empty_.notify_one();
    if (hook) hook();
    return SendStatus::kSent;
  }

  // Moves the items to the queue in order, as many as there is room for at
  // a time, with one lock and one notification for each such run. With
  // `wait` it waits for room until all are in or the queue closes; without,
  // the items that find no room stay where they are, each counted as a
  // refused send. Returns how many were sent.
  std::size_t push_many(std::vector<T>& items, bool wait) {
    std::size_t sent = 0;
    while (sent < items.size()) {
      std::function<void()> hook;
      bool pass_on = false;
      {
        std::unique_lock lock(mu_);
        if (wait) wait_for_room(lock);
        if (closed_) return sent;
        if (items_.size() >= capacity_) {
          refused_ += items.size() - sent;
          return sent;
        }
        const std::size_t room = std::min(capacity_ - items_.size(), items.size() - sent);
        for (std::size_t i = 0; i < room; ++i) items_.push_back(std::move(items[sent + i]));
        sent += room;
        pass_on = room_for_a_waiting_sender();
        hook = hook_;
      }
      if (pass_on) not_full_.notify_one();
      not_empty_.notify_one();
      if (hook) hook();
    }
    return sent;
  }

  template <typename Deadline>
  ReceiveStatus pop(std::optional<T>& out, const Deadline* deadline, bool wait) {
    bool wake_senders = false;
    {
      std::unique_lock lock(mu_);
      auto ready = [&] { return !items_.empty() || closed_ || senders_ == 0; };
      if (wait) {
        if (deadline == nullptr) {
          not_empty_.wait(lock, ready);
        } else if (!not_empty_.wait_until(lock, *deadline, ready)) {
          return ReceiveStatus::kTimeout;
        }
      }
      if (!items_.empty()) {
        out.emplace(std::move(items_.front()));
        items_.pop_front();
        wake_senders = items_.size() <= wake_at_ && waiting_senders_ > 0;
      } else if (closed_ || senders_ == 0) {
        return ReceiveStatus::kClosed;
      } else {
        return ReceiveStatus::kTimeout;
      }
    }
    // With a batch of one this is a wake-up per item, as before; with a
    // larger batch the first waiting sender is woken once the batch is free,
    // and each one that finds room left after its send wakes the next.
    if (wake_senders) not_full_.notify_one();
    return ReceiveStatus::kItem;
  }

  // Never waits: moves up to `max` queued items, oldest first, to the back
  // of `out`, taking the lock once for all of them.
  ReceiveStatus pop_many(std::vector<T>& out, std::size_t max) {
    bool wake_senders = false;
    {
      std::lock_guard lock(mu_);
      if (items_.empty()) {
        return closed_ || senders_ == 0 ? ReceiveStatus::kClosed : ReceiveStatus::kTimeout;
      }
      if (max == 0) return ReceiveStatus::kTimeout;
      const auto end = items_.begin() + static_cast<std::ptrdiff_t>(std::min(max, items_.size()));
      std::move(items_.begin(), end, std::back_inserter(out));
      items_.erase(items_.begin(), end);
      wake_senders = items_.size() <= wake_at_ && waiting_senders_ > 0;
    }
    if (wake_senders) not_full_.notify_one();
    return ReceiveStatus::kItem;
  }

  void close() {
    std::function<void()> hook;
    {
      std::lock_guard lock(mu_);
      if (closed_) return;
      closed_ = true;
      hook = hook_;
    }
    not_full_.notify_all();
    not_empty_.notify_all();
    if (hook) hook();
  }

  void add_sender() {
    std::lock_guard lock(mu_);
    ++senders_;
  }

  void drop_sender() {
    std::function<void()> hook;
    {
      std::lock_guard lock(mu_);
      if (--senders_ != 0) return;
      hook = hook_;
    }
    not_empty_.notify_all();
    if (hook) hook();
  }

  bool closed_for_sending() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

  bool finished() const {
    std::lock_guard lock(mu_);
    return items_.empty() && (closed_ || senders_ == 0);
  }

  std::size_t size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }

  std::uint64_t refused() const {
    std::lock_guard lock(mu_);
    return refused_;
  }

  void set_hook(std::function<void()> hook) {
    std::lock_guard lock(mu_);
    hook_ = std::move(hook);
  }

 private:
  // Senders that wait for room take turns: one is woken at a time, and each
  // passes the wake-up on while room is left, so that a batch freed at once
  // does not wake every waiting sender to find most of them no room.
  void wait_for_room(std::unique_lock<std::mutex>& lock) {
    while (!closed_ && items_.size() >= capacity_) {
      ++waiting_senders_;
      not_full_.wait(lock);
      --waiting_senders_;
    }
  }
  bool room_for_a_waiting_sender() const {
    return waiting_senders_ > 0 && items_.size() < capacity_;
  }

  const std::size_t capacity_;
  const std::size_t wake_at_;  // senders waiting for room are woken at this size or below
  mutable std::mutex mu_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::deque<T> items_;              // guarded by mu_
  std::size_t senders_ = 0;          // guarded by mu_
  std::size_t waiting_senders_ = 0;  // guarded by mu_: senders waiting for room
  std::uint64_t refused_ = 0;        // guarded by mu_: try_send calls that found no room
  bool closed_ = false;              // guarded by mu_
  std::function<void()> hook_;       // guarded by mu_
};

}  // namespace detail

// Closes a queue without keeping it open the way a Sender does; for owners
// that must unblock a queue's users at shutdown. Any thread.
template <typename T>
class QueueCloser {
 public:
  QueueCloser() = default;
  explicit QueueCloser(std::weak_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {}
  void close() const {
    if (auto state = state_.lock()) state->close();
  }

 private:
  std::weak_ptr<detail::QueueState<T>> state_;
};

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {
    if (state_) state_->add_sender();
  }
  Sender(const Sender& other) : Sender(other.state_) {}
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() {
    if (state_) state_->drop_sender();
  }

  // Waits for room. False when the queue is closed (the item is dropped).
  bool send(T item) const { return state_ && state_->push(item, true) == SendStatus::kSent; }

  // Never waits: kFull when there is no room, kClosed when closed.
  SendStatus try_send(T item) const {
    return state_ ? state_->push(item, false) : SendStatus::kClosed;
  }

  // Sends every item in order, waiting for room as needed, with one
  // wake-up of the receiver for each run that fits instead of one per item.
  // The items are moved from. False when the queue closed first (the items
  // not sent are dropped).
  bool send_many(std::vector<T>& items) const {
    return state_ && state_->push_many(items, true) == items.size();
  }

  // Never waits: sends, in order, as many items as there is room for and
  // returns how many; the others stay in `items`, each counted as a refused
  // try_send.
  std::size_t try_send_many(std::vector<T>& items) const {
    return state_ ? state_->push_many(items, false) : 0;
  }

  // Closes the queue for every sender; the receiver still gets what is queued.
  void close() const {
    if (state_) state_->close();
  }

  bool is_closed() const { return !state_ || state_->closed_for_sending(); }
  explicit operator bool() const { return state_ != nullptr; }
  QueueCloser<T> closer() const { return QueueCloser<T>(state_); }

 private:
  std::shared_ptr<detail::QueueState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      if (state_) state_->close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (state_) state_->close();
  }

  // Waits for an item; none once the queue is closed and drained.
  std::optional<T> receive() {
    std::optional<T> out;
    if (state_) state_->template pop<std::chrono::steady_clock::time_point>(out, nullptr, true);
    return out;
  }

  // Waits until the deadline at most. `out` holds the item on kItem.
  ReceiveStatus receive_until(std::chrono::steady_clock::time_point deadline,
                              std::optional<T>& out) {
    out.reset();
    if (!state_) return ReceiveStatus::kClosed;
    return state_->pop(out, &deadline, true);
  }

  template <typename Rep, typename Period>
  ReceiveStatus receive_for(std::chrono::duration<Rep, Period> timeout, std::optional<T>& out) {
    return receive_until(std::chrono::steady_clock::now() + timeout, out);
  }

  // Never waits: kTimeout means empty but open.
  ReceiveStatus try_receive(std::optional<T>& out) {
    out.reset();
    if (!state_) return ReceiveStatus::kClosed;
    return state_->template pop<std::chrono::steady_clock::time_point>(out, nullptr, false);
  }

  // Never waits: appends up to `max` queued items to `out` in queue order.
  // kItem when at least one was taken, kTimeout when empty but open.
  ReceiveStatus try_receive_many(std::vector<T>& out, std::size_t max) {
    if (!state_) return ReceiveStatus::kClosed;
    return state_->pop_many(out, max);
  }

  // Stops further sends; items already queued can still be received.
  void close() {
    if (state_) state_->close();
  }

  // True when no item will ever come again.
  bool is_finished() const { return !state_ || state_->finished(); }
  std::size_t size() const { return state_ ? state_->size() : 0; }
  // How many try_send calls found the queue full so far: a consumer that
  // sees it grow knows that items were dropped before it took them. Read
  // after finding the queue empty, it counts every refusal made before.
  std::uint64_t refused() const { return state_ ? state_->refused() : 0; }

  // Called after each send and when the queue closes, from the thread that did
  // it and outside the queue's lock. REQUIRES: the hook never blocks.
  void set_wake_hook(std::function<void()> hook) {
    if (state_) state_->set_hook(std::move(hook));
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  std::shared_ptr<detail::QueueState<T>> state_;
};

// `refill_batch`: see the file comment; 1 (the default) wakes a waiting
// sender at every item taken. Values above the capacity count as the capacity.
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_bounded_queue(std::size_t capacity,
                                                     std::size_t refill_batch = 1) {
  auto state = std::make_shared<detail::QueueState<T>>(capacity, refill_batch);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace kelm::util
