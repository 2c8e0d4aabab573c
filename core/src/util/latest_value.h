#pragma once
// A latest-value channel: one writer publishes whole values, any number of
// readers see the newest one and can wait until a newer one is published.
//
// make_latest_value(initial) returns the LatestWriter (move-only; one owner,
// any thread) and a LatestReader (copyable; each copy remembers which version
// it has seen; one thread per copy). Values are shared as immutable
// shared_ptr<const T>, so a reader's copy stays valid while newer values come.
// The channel closes when the writer is gone.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace kelm::util {

enum class WaitStatus { kChanged, kTimeout, kClosed };

namespace detail {

template <typename T>
struct LatestState {
  std::mutex mu;
  std::condition_variable changed;
  std::shared_ptr<const T> value;  // guarded by mu
  std::uint64_t version = 0;       // guarded by mu
  bool closed = false;             // guarded by mu
};

}  // namespace detail

template <typename T>
class LatestWriter {
 public:
  explicit LatestWriter(std::shared_ptr<detail::LatestState<T>> state) : state_(std::move(state)) {}
  LatestWriter(LatestWriter&&) noexcept = default;
  LatestWriter& operator=(LatestWriter&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~LatestWriter() { close(); }

  void publish(T value) {
    auto shared = std::make_shared<const T>(std::move(value));
    {
      std::lock_guard lock(state_->mu);
      state_->value = std::move(shared);
      ++state_->version;
    }
    state_->changed.notify_all();
  }

  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mu);
      state_->closed = true;
    }
    state_->changed.notify_all();
  }

 private:
  std::shared_ptr<detail::LatestState<T>> state_;
};

template <typename T>
class LatestReader {
 public:
  explicit LatestReader(std::shared_ptr<detail::LatestState<T>> state) : state_(std::move(state)) {}

  // The newest value; marks it seen.
  std::shared_ptr<const T> latest() {
    std::lock_guard lock(state_->mu);
    seen_ = state_->version;
    return state_->value;
  }

  // The newest value without marking it seen.
  std::shared_ptr<const T> peek() const {
    std::lock_guard lock(state_->mu);
    return state_->value;
  }

  // True when a value newer than the last one this reader took is there.
  bool has_changed() const {
    std::lock_guard lock(state_->mu);
    return state_->version != seen_;
  }

  // Waits until a value newer than the last one taken is published. kClosed
  // only when the writer is gone and nothing newer is left to take.
  WaitStatus wait_changed_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mu);
    auto ready = [&] { return state_->version != seen_ || state_->closed; };
    if (!state_->changed.wait_until(lock, deadline, ready)) return WaitStatus::kTimeout;
    return state_->version != seen_ ? WaitStatus::kChanged : WaitStatus::kClosed;
  }

  WaitStatus wait_changed() {
    std::unique_lock lock(state_->mu);
    state_->changed.wait(lock, [&] { return state_->version != seen_ || state_->closed; });
    return state_->version != seen_ ? WaitStatus::kChanged : WaitStatus::kClosed;
  }

  bool is_closed() const {
    std::lock_guard lock(state_->mu);
    return state_->closed;
  }

 private:
  std::shared_ptr<detail::LatestState<T>> state_;
  std::uint64_t seen_ = 0;
};

// The initial value counts as version 0: a fresh reader sees it through
// latest() but wait_changed() waits for the first publish.
template <typename T>
std::pair<LatestWriter<T>, LatestReader<T>> make_latest_value(T initial) {
  auto state = std::make_shared<detail::LatestState<T>>();
  state->value = std::make_shared<const T>(std::move(initial));
  return {LatestWriter<T>(state), LatestReader<T>(state)};
}

}  // namespace kelm::util
