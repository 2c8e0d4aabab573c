#pragma once
// A mutex that owns the value it guards and carries a name. When a holder
// leaves by an exception the lock is poisoned: the value may be half-changed,
// so the next attempt to take it stops the process with the lock's name
// rather than work on broken state.
//
// Any thread may call with(); calls are serialised.
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace kelm::registry {

// Logs the name as a critical event, writes it to stderr and aborts.
[[noreturn]] void stop_on_poisoned_lock(const std::string& name);

template <typename T>
class NamedLock {
 public:
  NamedLock(std::string name, T value) : name_(std::move(name)), value_(std::move(value)) {}
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  const std::string& name() const { return name_; }

  // Runs fn(value) while holding the lock and returns what it returns.
  template <typename Fn>
  std::invoke_result_t<Fn, T&> with(Fn&& fn) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (poisoned_) stop_on_poisoned_lock(name_);
    try {
      return std::forward<Fn>(fn)(value_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

 private:
  const std::string name_;
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  T value_;                // guarded by mutex_
};

}  // namespace kelm::registry
