/*
 * Supplies the two sides of a loopback sign-in test: recorders that stand in for the browser and
 * the window, and a small socket client that plays the browser's callback. SignInRun runs the
 * sign-in on its own thread. The test then waits for the opened address, takes the listener's port
 * from it, sends a request with exchange and collects the outcome through result().
 */
#include "loopback_fixture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace kelm::selvo::testing {

// The address is recorded and the lock released before on_open runs, so the hook can call
// addresses() without blocking on the same mutex.
Status RecordingOpener::open(const std::string& url) {
  {
    std::lock_guard lock(mu_);
    addresses_.push_back(url);
  }
  cv_.notify_all();
  if (on_open) on_open();
  return ok();
}

std::string RecordingOpener::wait_for_address() {
  std::unique_lock lock(mu_);
  // The predicate also covers an address that arrived before the wait began, so a notification
  // sent early isn't lost.
  if (!cv_.wait_for(lock, std::chrono::seconds(10), [&] { return !addresses_.empty(); })) {
    ADD_FAILURE() << "the browser was never opened";
    return {};
  }
  return addresses_.front();
}

std::vector<std::string> RecordingOpener::addresses() {
  std::lock_guard lock(mu_);
  return addresses_;
}

Status RecordingWindow::show() {
  std::lock_guard lock(mu_);
  calls_.push_back("show");
  return ok();
}

Status RecordingWindow::focus() {
  std::lock_guard lock(mu_);
  calls_.push_back("focus");
  return ok();
}

std::vector<std::string> RecordingWindow::calls() {
  std::lock_guard lock(mu_);
  return calls_;
}

uint16_t redirect_port(const std::string& authorize_address) {
  const std::string marker = "redirect_uri=http%3A%2F%2F127.0.0.1%3A";
  size_t at = authorize_address.find(marker);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no redirect address in " << authorize_address;
    return 0;
  }
  // stoi stops at the first character that is no digit, so "4321%2Foauth" gives 4321.
  return static_cast<uint16_t>(std::stoi(authorize_address.substr(at + marker.size())));
}

// Returns a connected socket that the caller must close, or -1. The host must be a numeric IPv4
// address, as no name lookup is done.
int connect_loopback(uint16_t port, const char* host) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, host, &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads until the peer closes, an error occurs or nothing arrives for 10 seconds, so a listener
// that keeps the connection open costs the full wait.
std::string read_all(int fd) {
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

std::string exchange(uint16_t port, const std::string& request) {
  int fd = connect_loopback(port);
  if (fd < 0) {
    ADD_FAILURE() << "cannot connect to the listener";
    return {};
  }
  // An empty request only connects and waits for a reply. MSG_NOSIGNAL turns a write to a closed
  // connection into an error instead of a signal that would end the test process.
  if (!request.empty()) {
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  }
  std::string reply = read_all(fd);
  ::close(fd);
  return reply;
}

DravoLoopbackAuthorizeRequest sample_request(std::string state) {
  return DravoLoopbackAuthorizeRequest{
      "https://auth.example.test/api", "kelm-web",  "CHALLENGE", std::move(state),
      "openid profile email",          std::nullopt};
}

SignInRun::SignInRun(DravoLoopbackAuthorizeRequest request, LoopbackSignInContext context,
                     std::shared_ptr<LoopbackCancel> cancel) {
  std::packaged_task<Result<LoopbackAuthorizeResult>()> task(
      [request = std::move(request), context, cancel = std::move(cancel)]() mutable {
        return dravo_loopback_authorize(request, context, std::move(cancel));
      });
  // The future must be taken before the task is moved into the thread.
  future_ = task.get_future();
  thread_ = std::thread(std::move(task));
}

// Waits for the sign-in to end, since destroying a thread that is still joinable terminates the
// program.
SignInRun::~SignInRun() {
  if (thread_.joinable()) thread_.join();
}

// Can be called once, as get() empties the future. On a timeout it aborts, because returning would
// lead to the destructor's join, which has no time limit.
Result<LoopbackAuthorizeResult> SignInRun::result() {
  if (future_.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the sign-in did not end";
    std::abort();
  }
  return future_.get();
}

}  // namespace kelm::selvo::testing
