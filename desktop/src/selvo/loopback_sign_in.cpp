/*
 * Runs one browser sign-in from start to end on the calling thread. A listener is opened on a
 * loopback port, that port goes into the redirect address, the browser is opened, and connections
 * are then accepted one at a time until a callback settles the matter, the time runs out or the
 * cancel flag is set. Judging a request and rendering a page are done elsewhere; here are the
 * sockets, the waiting and the choice of what ends it. Descriptors are held in UniqueFd, so early
 * returns release them.
 */
#include "selvo/loopback_sign_in.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <optional>
#include <thread>

#include "selvo/authorize_address.h"
#include "selvo/callback_reply.h"
#include "selvo/callback_request.h"
#include "selvo/os_error.h"
#include "util/unique_fd.h"
#include "util/utf8.h"

namespace kelm::selvo {
namespace {

constexpr auto kIdleTurn = std::chrono::milliseconds(50);
constexpr size_t kReadLimit = 8192;

using Outcome = Result<LoopbackAuthorizeResult>;

// SOCK_CLOEXEC keeps the listener out of programs started later, such as the browser opener.
// Binding to INADDR_LOOPBACK means other machines cannot connect.
Result<util::UniqueFd> bind_listener() {
  util::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fail(os_error(errno));
  int on = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return fail(os_error(errno));
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the kernel pick a free port, which is why local_port has to ask for the number
  // afterwards.
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return fail(os_error(errno));
  }
  if (::listen(fd.get(), 128) != 0) return fail(os_error(errno));
  return fd;
}

// Changes only O_NONBLOCK and keeps the other status flags, which is why they are read first.
Status set_blocking(int fd, bool blocking) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return fail(os_error(errno));
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  if (::fcntl(fd, F_SETFL, flags) != 0) return fail(os_error(errno));
  return ok();
}

Result<uint16_t> local_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return fail(os_error(errno));
  }
  return ntohs(addr.sin_port);
}

// Writes the whole reply; a failure (the browser went away) is ignored.
void write_reply(int fd, const ReplyPage& page) {
  const std::string reply = render_callback_reply(page);
  size_t sent = 0;
  while (sent < reply.size()) {
    // send may take only part of the reply, so the loop goes on from `sent`. MSG_NOSIGNAL turns a
    // closed peer into an error return; without it SIGPIPE could end the whole process.
    ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

void set_receive_timeout(int fd, std::chrono::nanoseconds timeout) {
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  // A zero timeval means no timeout at all, so a zero, negative or sub-microsecond value is raised
  // to 1 microsecond. 2.5 s becomes tv_sec 2 and tv_usec 500000.
  if (micros <= 0) micros = 1;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(micros / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// The results of show and focus are dropped on purpose: by then the sign-in has succeeded, and a
// window that cannot be raised must not undo it.
void present_main_window(shell::MainWindow& window) {
  if (!window.exists()) return;
  (void)window.show();
  (void)window.focus();
}

// Handles one accepted connection. None: the connection was answered (or
// dropped) and the wait goes on; else how the wait ends.
std::optional<Outcome> handle_connection(util::UniqueFd connection,
                                         const DravoLoopbackAuthorizeRequest& request,
                                         const std::string& redirect_uri,
                                         const LoopbackSignInContext& context) {
  // The receive timeout works only on a blocking socket; on a non-blocking one recv would return
  // EAGAIN at once, and a browser slightly slow to send would be taken for a silent connection.
  if (auto st = set_blocking(connection.get(), true); !st) {
    return fail("set loopback stream blocking: " + st.error().message);
  }
  set_receive_timeout(connection.get(), context.read_timeout);

  std::string buffer(kReadLimit, '\0');
  ssize_t n = 0;
  do {
    n = ::recv(connection.get(), buffer.data(), buffer.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A connection that stays silent is a spare one the browser opened
      // ahead of need; the real callback comes on another. Drop it and wait on.
      spdlog::debug("sign-in: dropped a silent loopback connection");
      return std::nullopt;
    }
    return fail("read Dravo loopback callback: " + os_error(errno));
  }
  // If the peer closes without sending, n is 0 and the text is empty. It is then judged kNotFound,
  // and the wait goes on.
  buffer.resize(static_cast<size_t>(n));

  CallbackVerdict verdict = judge_callback_request(util::utf8_lossy(buffer), request.state);
  switch (verdict.kind) {
    case CallbackVerdict::Kind::kNotFound:
      // Requests for other paths, such as a browser's favicon lookup, end up here and must not end
      // the sign-in.
      write_reply(connection.get(), kNotFoundPage);
      return std::nullopt;
    case CallbackVerdict::Kind::kUnparsable:
      return fail(std::move(verdict.error));
    case CallbackVerdict::Kind::kRejected:
      write_reply(connection.get(), kSignInFailedPage);
      connection.reset();
      return fail(std::move(verdict.error));
    case CallbackVerdict::Kind::kAccepted:
      break;
  }
  write_reply(connection.get(), kSignedInPage);
  // The connection is released before the window calls, so the browser is not kept waiting on it
  // while the window is raised.
  connection.reset();
  present_main_window(context.window);
  return LoopbackAuthorizeResult{std::move(verdict.code), std::move(verdict.state), redirect_uri};
}

}  // namespace

// Each setup error gets its own prefix, so the message tells which step failed. The listener is
// already listening when the browser opens, so a callback that arrives before the first accept
// waits in the queue.
Outcome loopback_sign_in(const DravoLoopbackAuthorizeRequest& request,
                         const LoopbackSignInContext& context,
                         std::shared_ptr<const LoopbackCancel> cancel) {
  const std::shared_ptr<const util::Clock> clock = context.clock;
  auto listener = bind_listener();
  if (!listener) return fail("bind Dravo loopback callback: " + listener.error().message);
  // A blocking accept would sleep until a connection came, and neither the deadline nor the cancel
  // flag would be looked at meanwhile.
  if (auto st = set_blocking(listener->get(), false); !st) {
    return fail("set loopback listener nonblocking: " + st.error().message);
  }
  auto port = local_port(listener->get());
  if (!port) return fail("read loopback callback addr: " + port.error().message);

  const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(*port) + "/oauth/callback";
  auto address = build_authorize_address(request, redirect_uri);
  if (!address) return fail("invalid Dravo base URL: " + address.error().message);
  if (auto st = context.opener.open(*address); !st) {
    return fail("open Dravo sign-in in browser: " + st.error().message);
  }
  spdlog::info("sign-in: waiting for the browser on 127.0.0.1:{}", *port);

  // The limit starts after the opener has returned, so a slow browser start does not use it up.
  // The monotonic clock keeps changes of the system time from moving it.
  const util::MonoTime deadline = clock->mono_now() + context.wait_limit;
  for (;;) {
    // Time and cancel are tested once per turn, before accept. With no connections a turn lasts
    // about 50 ms; a silent connection can hold it for read_timeout, so either end may be noticed
    // that much later.
    if (clock->mono_now() >= deadline) {
      return fail("Dravo sign-in timed out waiting for browser callback");
    }
    if (cancel->load()) return fail("cancelled");

    int fd = ::accept4(listener->get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        std::this_thread::sleep_for(kIdleTurn);
        continue;
      }
      return fail("accept Dravo loopback callback: " + os_error(errno));
    }
    if (auto outcome = handle_connection(util::UniqueFd(fd), request, redirect_uri, context)) {
      return std::move(*outcome);
    }
  }
}

// Clears a cancel left over from an earlier sign-in, which would otherwise end this one on its
// first turn. It must happen before the wait starts; loopback_sign_in itself only reads the flag.
Outcome dravo_loopback_authorize(const DravoLoopbackAuthorizeRequest& request,
                                 const LoopbackSignInContext& context,
                                 std::shared_ptr<LoopbackCancel> cancel) {
  cancel->store(false);
  return loopback_sign_in(request, context, std::move(cancel));
}

void dravo_cancel_loopback(LoopbackCancel& cancel) { cancel.store(true); }

}  // namespace kelm::selvo
