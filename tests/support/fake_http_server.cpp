/*
 * Answers HTTP requests on the loopback address with responses a test has scripted, and keeps a
 * copy of what was asked. The acceptor thread waits on the listening socket and hands a new
 * connection to a thread of its own, which reads the request, records it, picks the response and
 * closes the socket. Queue, handler, records and the list of threads are shared under mu_. The
 * stop eventfd is polled beside the sockets and is not read back, so one write by the destructor
 * keeps ending waits in all threads.
 */
#include "fake_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace kelm::testing {
namespace {

constexpr std::chrono::milliseconds kReadTimeout{10000};
// Checked before another read while the blank line is still missing, so the data can pass it by up
// to one 16 KiB buffer. Bodies are not held to it.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// One send may take only part of the data, so the rest is retried. MSG_NOSIGNAL turns a client
// that has gone away into a false return instead of a SIGPIPE that would end the test process.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

const char* reason_of(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Parses the request line and headers; false when malformed.
bool parse_head(std::string_view head, RecordedRequest& request) {
  const std::size_t line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const std::size_t sp1 = line.find(' ');
  // The target lies between the first and the last space: in "POST /graphql HTTP/1.1" these are at
  // 4 and 13, which gives the 8 characters of "/graphql". A line with a single space fails here.
  const std::size_t sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
  request.method = std::string(line.substr(0, sp1));
  request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    // The caller cuts the head before the blank line, so the last header has no line end of its
    // own.
    if (end == std::string_view::npos) end = head.size();
    const std::string_view header = head.substr(pos, end - pos);
    const std::size_t colon = header.find(':');
    if (colon == std::string_view::npos) return false;
    request.headers.emplace_back(std::string(header.substr(0, colon)),
                                 std::string(trim_blanks(header.substr(colon + 1))));
    pos = end + 2;
  }
  return true;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

ScriptedResponse ScriptedResponse::json(std::string body, int status) {
  ScriptedResponse response;
  response.status = status;
  response.body = std::move(body);
  response.headers = {{"Content-Type", "application/json"}};
  return response;
}

ScriptedResponse ScriptedResponse::text(int status, std::string body) {
  ScriptedResponse response;
  response.status = status;
  response.body = std::move(body);
  response.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  return response;
}

FakeHttpServer::FakeHttpServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname below reads back which one it was.
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // close may change errno, so it is saved first. The destructor does not run when a constructor
    // throws, hence the closing by hand.
    const int error = errno;
    ::close(listen_fd_);
    throw std::system_error(error, std::generic_category(), "bind 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd_ < 0) {
    const int error = errno;
    ::close(listen_fd_);
    throw std::system_error(error, std::generic_category(), "eventfd");
  }
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeHttpServer::~FakeHttpServer() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(stop_fd_, &one, sizeof(one));
  // With the acceptor gone nobody adds to connections_, so the swap below catches every thread.
  acceptor_.join();
  std::list<std::thread> connections;
  {
    // Joined outside the lock, since a connection thread may still need mu_ in next_response()
    // before it can end.
    std::lock_guard lock(mu_);
    connections.swap(connections_);
  }
  for (auto& thread : connections) thread.join();
  ::close(listen_fd_);
  ::close(stop_fd_);
}

std::string FakeHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void FakeHttpServer::enqueue(ScriptedResponse response) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(response));
}

void FakeHttpServer::set_handler(Handler handler) {
  std::lock_guard lock(mu_);
  handler_ = std::move(handler);
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::size_t FakeHttpServer::request_count() const {
  std::lock_guard lock(mu_);
  return requests_.size();
}

bool FakeHttpServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

bool FakeHttpServer::wait_readable(int fd, std::chrono::milliseconds timeout) const {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  const int count = fd < 0 ? 1 : 2;
  // A negative fd waits for the stop signal alone, so the poll starts at the second entry; running
  // out of time then returns false too.
  pollfd* first = fd < 0 ? &fds[1] : &fds[0];
  while (true) {
    const int ready = ::poll(first, static_cast<nfds_t>(count), static_cast<int>(timeout.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if (fds[1].revents != 0) return false;  // stopping
    return fd >= 0;
  }
}

void FakeHttpServer::accept_loop() {
  while (wait_readable(listen_fd_, std::chrono::milliseconds(-1))) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

ScriptedResponse FakeHttpServer::next_response(const RecordedRequest& request) {
  Handler handler;
  {
    // Recording and taking from the queue happen under one lock, so with parallel connections the
    // order of requests_ is also the order in which queued responses are handed out.
    std::lock_guard lock(mu_);
    requests_.push_back(request);
    cv_.notify_all();
    if (!queue_.empty()) {
      ScriptedResponse response = std::move(queue_.front());
      queue_.pop_front();
      return response;
    }
    // Copied so that it runs without the lock: a handler may call enqueue() or requests() on this
    // server, and may run in several connection threads at once.
    handler = handler_;
  }
  if (handler) return handler(request);
  return ScriptedResponse::text(500, "fake server: no scripted response");
}

void FakeHttpServer::serve(int fd) {
  std::string data;
  char buffer[16 * 1024];
  const auto read_more = [&]() {
    if (!wait_readable(fd, kReadTimeout)) return false;
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
    return true;
  };
  const auto finish = [fd]() {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  };

  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kMaxHeaderBytes || !read_more()) return finish();
  }
  RecordedRequest request;
  if (!parse_head(std::string_view(data).substr(0, head_end), request)) return finish();
  std::size_t body_length = 0;
  if (auto length = request.header("Content-Length"))
    body_length = std::strtoull(length->c_str(), nullptr, 10);
  // A client that sends this header may hold its body back until the interim answer arrives, so it
  // must go out before the body is read.
  if (auto expect = request.header("Expect"); expect && iequals(*expect, "100-continue")) {
    if (!send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return finish();
  }
  const std::size_t body_start = head_end + 4;
  // data holds at least body_start bytes here, so the unsigned subtraction cannot wrap.
  while (data.size() - body_start < body_length) {
    if (!read_more()) return finish();
  }
  request.body = data.substr(body_start, body_length);

  const ScriptedResponse response = next_response(request);
  // Cut short when the server stops; its answer is then simply not read.
  if (response.delay.count() > 0) wait_readable(-1, response.delay);
  // The request is already recorded by now, so a test can still count it.
  if (response.close_without_answer) return finish();
  std::string out =
      "HTTP/1.1 " + std::to_string(response.status) + " " + reason_of(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += response.body;
  send_all(fd, out);
  finish();
}

}  // namespace kelm::testing
