#pragma once
// RAII owner of one file descriptor, and an eventfd used to wake a poll loop.
// A UniqueFd belongs to one thread at a time; EventFd::notify may be called
// from any thread.
#include <string>
#include <utility>

namespace kelm::util {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// The operating system's text for an errno value ("No such file or directory").
std::string os_error_text(int error_number);

class EventFd {
 public:
  // Close-on-exec and non-blocking. valid() is false when the OS refused one.
  EventFd();
  int fd() const { return fd_.get(); }
  bool valid() const { return fd_.valid(); }
  void notify() const;
  void drain() const;

 private:
  UniqueFd fd_;
};

}  // namespace kelm::util
