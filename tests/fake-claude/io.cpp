/*
 * Gathers output in memory before handing it to a descriptor, splits descriptor 0 into lines, and
 * appends input lines to an optional log. The accessors at the end return function-local statics,
 * so all callers share one buffer per stream. Pending bytes leave at a flush, on reaching 1 MiB,
 * or at destruction, so code that ends through _Exit has to flush first.
 */
#include "io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace fake_claude {
namespace {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A write may take only part of the bytes; the rest goes out in the next round.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::string& stdin_log_path() {
  static std::string path = [] {
    const char* env = std::getenv("FAKE_CLAUDE_STDIN_LOG");
    return std::string(env ? env : "");
  }();
  return path;
}

}  // namespace

void Output::write(std::string_view bytes) {
  pending_.append(bytes);
  if (pending_.size() >= (1u << 20)) flush();
}

void Output::line(std::string_view text) {
  pending_.append(text);
  pending_.push_back('\n');
  if (pending_.size() >= (1u << 20)) flush();
}

void Output::flush() {
  if (fd_ < 0 || pending_.empty()) return;
  write_all(fd_, pending_);
  pending_.clear();
}

void Output::close() {
  flush();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<std::string> InputLines::next() {
  for (;;) {
    // Resuming at scanned_ keeps a long line that arrives in many chunks from being searched again
    // from its start.
    const auto nl = buffer_.find('\n', scanned_);
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      scanned_ = 0;
      return line;
    }
    scanned_ = buffer_.size();
    if (eof_) {
      if (buffer_.empty()) return std::nullopt;
      scanned_ = 0;
      // A last line without a newline is still returned; the emptied buffer makes the next call
      // return nullopt.
      return std::exchange(buffer_, {});
    }
    char chunk[65536];
    const ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // A read error counts as end of input, just like a zero-length read.
    if (n <= 0) {
      eof_ = true;
      continue;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

void set_stdin_log(std::string path) { stdin_log_path() = std::move(path); }

void log_stdin_line(std::string_view line) {
  const auto& path = stdin_log_path();
  if (path.empty()) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string record(line);
  record.push_back('\n');
  write_all(fd, record);
  ::close(fd);
}

Output& out() {
  static Output o(1);
  return o;
}

Output& err() {
  static Output e(2);
  return e;
}

InputLines& in() {
  static InputLines i;
  return i;
}

}  // namespace fake_claude
