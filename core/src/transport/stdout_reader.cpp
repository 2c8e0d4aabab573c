#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "transport/stream_json.h"
#include "transport/tasks.h"
#include "util/utf8.h"

namespace kelm::transport::embedded {
namespace {

// Waits until `fd` is readable or the transport shuts down (false).
bool wait_readable(int fd, const TaskContext& context) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {context.stop->fd(), POLLIN, 0}};
  for (;;) {
    const int rc = ::poll(fds, 2, -1);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return true;  // let read() report the error
    if (fds[1].revents != 0) return false;
    return true;
  }
}

// Reads `fd` to its end, appending to `line` and calling `deliver` at every
// line feed; a last line without one is delivered at the end. Stops early
// when `deliver` returns false or the transport shuts down. Returns the errno
// of a failed read.
template <typename Line, typename Deliver>
std::optional<int> read_lines(int fd, std::string& buffer, Line& line, Deliver& deliver,
                              const TaskContext& context) {
  for (;;) {
    if (!wait_readable(fd, context)) return std::nullopt;
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return errno;
    }
    if (n == 0) {
      if (!line.empty()) deliver();
      return std::nullopt;
    }
    const char* p = buffer.data();
    const char* end = p + n;
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      if (nl == nullptr) {
        line.append(p, static_cast<size_t>(end - p));
        break;
      }
      line.append(p, static_cast<size_t>(nl - p));
      if (!deliver()) return std::nullopt;
      p = nl + 1;
    }
  }
}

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
  std::string buffer(kStdoutBufferBytes, '\0');
  LineAccumulator line;
  auto deliver = [&]() -> bool {
    stats->touch(context.clock->mono_now());
    auto event = line.finish();
    return !event || events.send(std::move(*event));
  };
  if (auto failure = read_lines(out.get(), buffer, line, deliver, context)) {
    events.send(event::Error{util::os_error_text(*failure)});
  }
}

void read_child_stderr(util::UniqueFd err, std::shared_ptr<SharedChildStats> stats,
                       util::Sender<TransportEvent> events, const TaskContext& context) {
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
  (void)read_lines(err.get(), buffer, line, deliver, context);
}

}  // namespace kelm::transport::embedded
