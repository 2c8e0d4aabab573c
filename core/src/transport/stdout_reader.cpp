#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "transport/stream_json.h"
#include "transport/tasks.h"
#include "util/utf8.h"

namespace kelm::transport::embedded {
namespace {

enum class Wake { kReadable, kReaped, kStop };

// Waits until `fd` is readable, the child is reaped, or the transport shuts
// down. A reaped child wins over a readable pipe: something the child started
// may keep writing into it for ever.
Wake wait_readable(int fd, const TaskContext& context) {
  pollfd fds[3] = {
      {fd, POLLIN, 0}, {context.stop->fd(), POLLIN, 0}, {context.end->reaped_fd(), POLLIN, 0}};
  for (;;) {
    const int rc = ::poll(fds, 3, -1);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return Wake::kReadable;  // let read() report the error
    if (fds[1].revents != 0) return Wake::kStop;
    if (fds[2].revents != 0) return Wake::kReaped;
    return Wake::kReadable;
  }
}

// Splits bytes into lines, appending to `line` and calling `deliver` at every
// line feed. False when `deliver` asked to stop.
template <typename Line, typename Deliver>
bool split_lines(const char* p, const char* end, Line& line, Deliver& deliver) {
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (nl == nullptr) {
      line.append(p, static_cast<size_t>(end - p));
      return true;
    }
    line.append(p, static_cast<size_t>(nl - p));
    if (!deliver()) return false;
    p = nl + 1;
  }
  return true;
}

// After the child is reaped, everything it wrote is in the pipe: takes what
// the pipe holds now, no more, so a process the child left behind cannot
// keep the reader going.
template <typename Line, typename Deliver>
void read_what_is_left(int fd, std::string& buffer, Line& line, Deliver& deliver) {
  int available = 0;
  if (::ioctl(fd, FIONREAD, &available) != 0) available = 0;
  std::size_t left = static_cast<std::size_t>(std::max(available, 0));
  while (left > 0) {
    const ssize_t n = ::read(fd, buffer.data(), std::min(buffer.size(), left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    left -= static_cast<std::size_t>(n);
    if (!split_lines(buffer.data(), buffer.data() + n, line, deliver)) return;
  }
  if (!line.empty()) deliver();
}

// Reads `fd` to its end, appending to `line` and calling `deliver` at every
// line feed; a last line without one is delivered at the end. `flush` is
// called after the lines of each read and before the reader waits again or
// returns, so a deliver that gathers lines passes them on then; false from
// it stops the reader. Stops early when `deliver` returns false or the
// transport shuts down, and after what is left once the child is reaped.
// Returns the errno of a failed read.
template <typename Line, typename Deliver, typename Flush>
std::optional<int> read_lines(int fd, std::string& buffer, Line& line, Deliver& deliver,
                              Flush& flush, const TaskContext& context) {
  auto flushed = [&](auto result) {
    (void)flush();
    return result;
  };
  for (;;) {
    switch (wait_readable(fd, context)) {
      case Wake::kStop:
        return std::nullopt;
      case Wake::kReaped:
        read_what_is_left(fd, buffer, line, deliver);
        return flushed(std::nullopt);
      case Wake::kReadable:
        break;
    }
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return errno;
    }
    if (n == 0) {
      if (!line.empty()) deliver();
      return flushed(std::nullopt);
    }
    if (!split_lines(buffer.data(), buffer.data() + n, line, deliver)) return flushed(std::nullopt);
    if (!flush()) return std::nullopt;
  }
}

// Tells the supervisor that this reader is done, however it ends.
struct ReaderDone {
  ChildEnd& end;
  ~ReaderDone() { end.reader_done(); }
};

// Collects one stderr line and keeps only its first kMaxLineBytes bytes:
// the line is only searched for a rate-limit notice, and a child writing an
// endless line must not exhaust memory.
class CappedLine {
 public:
  void append(const char* data, std::size_t size) {
    seen_ = seen_ || size > 0;
    const std::size_t room = kMaxLineBytes - std::min(text_.size(), kMaxLineBytes);
    text_.append(data, std::min(room, size));
  }
  bool empty() const { return !seen_; }
  std::string take() {
    seen_ = false;
    return std::exchange(text_, std::string());
  }

 private:
  std::string text_;
  bool seen_ = false;
};

// Collects one stdout line, holding at most kMaxLineBytes + 1 bytes of it
// while counting all of it, so a runaway line cannot exhaust memory.
class LineAccumulator {
 public:
  void append(const char* data, std::size_t size) {
    if (size == 0) return;
    total_ += size;
    // Trailing carriage returns are cut from the line, so track their run.
    std::size_t i = size;
    while (i > 0 && data[i - 1] == '\r') --i;
    trailing_cr_ = i == 0 ? trailing_cr_ + size : size - i;
    const std::size_t room = kMaxLineBytes + 1 - std::min(kept_.size(), kMaxLineBytes + 1);
    kept_.append(data, std::min(room, size));
  }

  bool empty() const { return total_ == 0; }

  static TransportEvent parse(std::string_view bytes) {
    // Most lines are valid UTF-8: parse them in place instead of copying.
    if (util::is_valid_utf8(bytes)) return stream_json::parse_stdout_line(bytes);
    return stream_json::parse_stdout_line(util::utf8_lossy(bytes));
  }

  // The line's event, or none for a line that is empty after the cut.
  std::optional<TransportEvent> finish() {
    const std::size_t length = total_ - trailing_cr_;
    std::optional<TransportEvent> event;
    if (length > kMaxLineBytes) {
      event = event::Unknown{nlohmann::json{{"oversized_line_bytes", length}}};
    } else if (length > 0) {
      event = parse(std::string_view(kept_).substr(0, length));
    }
    kept_.clear();
    total_ = 0;
    trailing_cr_ = 0;
    return event;
  }

 private:
  std::string kept_;
  std::size_t total_ = 0;        // bytes of the line before its "\n"
  std::size_t trailing_cr_ = 0;  // "\r" bytes at the end of those
};

}  // namespace

void read_stream_json_stdout(util::UniqueFd out, std::shared_ptr<SharedChildStats> stats,
                             util::Sender<TransportEvent> events, const TaskContext& context) {
  ReaderDone done{*context.end};
  std::string buffer(kStdoutBufferBytes, '\0');
  LineAccumulator line;
  // The lines of one read go on together, up to kStdoutLineBatch at a time:
  // one hand-over and one wake-up of the reader's consumer for all of them.
  std::vector<TransportEvent> batch;
  batch.reserve(kStdoutLineBatch);
  auto flush = [&]() -> bool {
    if (batch.empty()) return true;
    const bool sent = events.send_many(batch);
    batch.clear();
    return sent;
  };
  auto deliver = [&]() -> bool {
    stats->touch(context.clock->mono_now());
    auto event = line.finish();
    if (!event) return true;
    batch.push_back(std::move(*event));
    return batch.size() < kStdoutLineBatch || flush();
  };
  if (auto failure = read_lines(out.get(), buffer, line, deliver, flush, context)) {
    events.send(event::Error{util::os_error_text(*failure)});
    // Nobody reads the child's output any more: it would block on a full
    // pipe and hold its launch slot for ever.
    context.end->ask_kill();
  }
}

void read_child_stderr(util::UniqueFd err, std::shared_ptr<SharedChildStats> stats,
                       util::Sender<TransportEvent> events, const TaskContext& context) {
  ReaderDone done{*context.end};
  std::string buffer(kStderrBufferBytes, '\0');
  CappedLine line;
  auto deliver = [&]() -> bool {
    std::string text = line.take();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    stats->touch(context.clock->mono_now());
    // Invalid UTF-8 is replaced rather than ending the reader: a reader that
    // stopped would leave the pipe full and the child blocked on its writes.
    return events.send(event::Stderr{util::utf8_lossy(text)});
  };
  auto flush = [] { return true; };
  (void)read_lines(err.get(), buffer, line, deliver, flush, context);
}

}  // namespace kelm::transport::embedded
