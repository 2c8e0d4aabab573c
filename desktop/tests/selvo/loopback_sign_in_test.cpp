/*
 * Runs whole sign-ins over real loopback sockets, with the browser and the main window replaced by
 * recorders. Most tests start the sign-in on its own thread, take the listener's port from the
 * address handed to the opener, send a raw HTTP request there, and then check the reply and the
 * final result. The port is known only once the opener was called, so waiting for the address
 * comes before any connection. The runs a test starts share the fixture's cancel flag, while clock
 * and read timeout can be replaced through the context.
 */
#include "selvo/loopback_sign_in.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback_fixture.h"
#include "selvo/callback_reply.h"

namespace kelm::selvo {
namespace {

using testing::exchange;
using testing::RecordingOpener;
using testing::RecordingWindow;
using testing::redirect_port;
using testing::sample_request;
using testing::SignInRun;

// The count includes `.`, `..` and the descriptor of the directory stream itself. That does no
// harm, because it is only compared with another count taken the same way.
size_t open_fd_count() {
  size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

// A monotonic clock that moves 200 s forward every time it is read.
class SteppingClock final : public util::Clock {
 public:
  std::int64_t wall_ms() const override { return 0; }
  // The first read gives 200 s, the second 400 s, so a deadline passes by reading the clock and
  // not by real waiting.
  util::MonoTime mono_now() const override {
    return util::MonoTime(std::chrono::seconds(200 * ++reads_));
  }

 private:
  // Mutable because mono_now() is const, atomic because the sign-in reads the clock on its own
  // thread.
  mutable std::atomic<int> reads_{0};
};

class LoopbackSignInTest : public ::testing::Test {
 protected:
  // The context refers to the fixture's recorders, so a run has to end before the fixture does.
  // Runs are locals of the test body, which gives that order.
  LoopbackSignInContext context() { return LoopbackSignInContext{opener_, window_}; }

  // Without a context of its own the run uses the fixture's recorders. The cancel flag is the
  // fixture's in either case.
  std::unique_ptr<SignInRun> start(DravoLoopbackAuthorizeRequest request = sample_request(),
                                   std::optional<LoopbackSignInContext> ctx = std::nullopt) {
    return std::make_unique<SignInRun>(std::move(request), ctx ? *ctx : context(), cancel_);
  }
  // Blocks until the sign-in has opened its address. That address carries the port, so the
  // listener is bound by the time a test connects.
  uint16_t port() { return redirect_port(opener_.wait_for_address()); }

  RecordingOpener opener_;
  RecordingWindow window_;
  std::shared_ptr<LoopbackCancel> cancel_ = std::make_shared<LoopbackCancel>();
};

TEST_F(LoopbackSignInTest, CallbackWithCodeAndStateSignsIn) {
  // Taken before the run starts and compared after result(), so a listener or connection left open
  // shows as a higher count.
  const size_t fds_before = open_fd_count();
  auto run = start();
  const uint16_t p = port();
  const std::string reply =
      exchange(p, "GET /oauth/callback?code=abc&state=S HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // The page is spelled out here instead of taken from kSignedInPage, so a change of its wording
  // fails this test.
  EXPECT_EQ(reply, render_callback_reply("200 OK", "Готово",
                                         "Вход выполнен. Можно закрыть эту вкладку и вернуться в "
                                         "kelm."));
  auto result = run->result();
  ASSERT_TRUE(result) << result.error().message;
  const std::string redirect = "http://127.0.0.1:" + std::to_string(p) + "/oauth/callback";
  EXPECT_EQ(*result, (LoopbackAuthorizeResult{"abc", "S", redirect}));
  EXPECT_EQ(window_.calls(), (std::vector<std::string>{"show", "focus"}));
  EXPECT_EQ(open_fd_count(), fds_before) << "the listener must be closed";
  EXPECT_EQ(opener_.addresses().size(), 1u);
}

TEST_F(LoopbackSignInTest, WithoutMainWindowStillSignsIn) {
  RecordingWindow no_window(false);
  auto run = start(sample_request(), LoopbackSignInContext{opener_, no_window});
  exchange(port(), "GET /oauth/callback?code=abc&state=S HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(run->result());
  EXPECT_TRUE(no_window.calls().empty());
}

TEST_F(LoopbackSignInTest, ListensOnlyOn127001) {
  auto run = start();
  const uint16_t p = port();
  EXPECT_EQ(testing::connect_loopback(p, "127.0.0.2"), -1);
  // A good callback ends the wait, so the run does not have to be cancelled or time out.
  exchange(p, "GET /oauth/callback?code=abc&state=S HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(run->result());
}

// Requests that get the 404 page and leave the wait running; each row is
// followed by a good callback, which must still be taken.
TEST_F(LoopbackSignInTest, OtherRequestsGetNotFoundAndTheWaitGoesOn) {
  // Method and path are compared exactly: lower-case `get`, a trailing slash and a longer path all
  // miss, even with a good code and state behind them.
  const std::vector<std::string> requests = {
      "GET /favicon.ico HTTP/1.1\r\n\r\n",
      "POST /oauth/callback HTTP/1.1\r\n\r\n",
      "get /oauth/callback HTTP/1.1\r\n\r\n",
      "GET\r\n\r\n",
      "GET /oauth/callback/?code=abc&state=S HTTP/1.1\r\n\r\n",
      "GET /oauth/callbackx?code=abc&state=S HTTP/1.1\r\n\r\n",
      "",  // opens and closes without a word
  };
  auto run = start();
  const uint16_t p = port();
  const std::string not_found = render_callback_reply(kNotFoundPage);
  for (const auto& request : requests) {
    SCOPED_TRACE(request);
    if (request.empty()) {
      // The empty row sends no byte. Shutting the write side gives the listener an end of stream,
      // and reading to the end waits until it has dropped the connection; what comes back is not
      // compared.
      int fd = testing::connect_loopback(p);
      ::shutdown(fd, SHUT_WR);
      testing::read_all(fd);
      ::close(fd);
    } else {
      EXPECT_EQ(exchange(p, request), not_found);
    }
  }
  exchange(p, "GET /oauth/callback?code=abc&state=S HTTP/1.1\r\n\r\n");
  auto result = run->result();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->code, "abc");
}

TEST_F(LoopbackSignInTest, AbsoluteTargetIsJudgedByPathAndQuery) {
  auto run = start();
  // The target names port 9, not the listener's port, and the callback is still accepted.
  exchange(port(), "GET http://127.0.0.1:9/oauth/callback?code=xyz&state=S HTTP/1.1\r\n\r\n");
  auto result = run->result();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->code, "xyz");
}

// Callbacks that end the wait with an error after the 400 page.
TEST_F(LoopbackSignInTest, RejectedCallbacksEndWithTheirError) {
  struct Case {
    std::string request_state;
    std::string target;
    std::string error;
  };
  // An `error` parameter wins even beside a good code and state, and even when its value is empty.
  // The state is compared verbatim, so " S" against "S" is a mismatch, as is a missing state. An
  // empty code counts as no code.
  const std::vector<Case> cases = {
      {"S", "/oauth/callback?code=abc&state=S&error=access_denied",
       "Dravo OAuth error: access_denied"},
      {"S", "/oauth/callback?error=&code=abc&state=S", "Dravo OAuth error: "},
      {"S", "/oauth/callback?code=abc&state=T", "Dravo OAuth state mismatch"},
      {"S", "/oauth/callback?code=abc", "Dravo OAuth state mismatch"},
      {" S", "/oauth/callback?code=abc&state=S", "Dravo OAuth state mismatch"},
      {"S", "/oauth/callback?state=S",
       "Dravo OAuth callback did not include an authorization code"},
      {"S", "/oauth/callback?code=&state=S",
       "Dravo OAuth callback did not include an authorization code"},
  };
  const std::string failed_page = render_callback_reply(kSignInFailedPage);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // A new opener for each case: wait_for_address() returns the first address recorded, so a
    // shared one would keep giving the port of the first run.
    RecordingOpener opener;
    SignInRun run(sample_request(c.request_state), LoopbackSignInContext{opener, window_}, cancel_);
    EXPECT_EQ(
        exchange(redirect_port(opener.wait_for_address()), "GET " + c.target + " HTTP/1.1\r\n\r\n"),
        failed_page);
    auto result = run.result();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
  }
  // No case may have raised the main window; only a completed sign-in does that.
  EXPECT_TRUE(window_.calls().empty());
}

TEST_F(LoopbackSignInTest, UnparsableTargetEndsWithoutReply) {
  auto run = start();
  // A target that cannot be parsed ends the wait, unlike a readable one with the wrong path, which
  // gets the 404 page and lets it go on. The reply is empty because the connection is closed
  // without a page.
  EXPECT_EQ(exchange(port(), "GET :99999/oauth/callback HTTP/1.1\r\n\r\n"), "");
  auto result = run->result();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("parse Dravo loopback callback: "))
      << result.error().message;
}

// Browsers open spare connections ahead of need; a silent one must not end
// the sign-in.
TEST_F(LoopbackSignInTest, SilentSpareConnectionIsDroppedAndTheCallbackStillWorks) {
  LoopbackSignInContext ctx = context();
  // Shortened so the test does not sit out the normal read timeout on the silent connection.
  ctx.read_timeout = std::chrono::milliseconds(100);
  auto run = start(sample_request(), ctx);
  const uint16_t p = port();
  // Connected before the callback is sent, so it stands ahead of it in the accept queue.
  int spare = testing::connect_loopback(p);
  ASSERT_GE(spare, 0);
  const std::string reply = exchange(p, "GET /oauth/callback?code=abc&state=S HTTP/1.1\r\n\r\n");
  EXPECT_EQ(reply, render_callback_reply(kSignedInPage));
  EXPECT_EQ(testing::read_all(spare), "") << "the spare connection gets no page";
  ::close(spare);
  auto result = run->result();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->code, "abc");
}

TEST_F(LoopbackSignInTest, CancelWhileIdleEndsWithCancelled) {
  auto run = start();
  // Called only to wait. A starting sign-in clears the cancel flag, so a cancel sent before the
  // address appears could be lost.
  port();
  dravo_cancel_loopback(*cancel_);
  auto result = run->result();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "cancelled");
  EXPECT_TRUE(cancel_->load()) << "the flag stays set until the next sign-in";
}

TEST_F(LoopbackSignInTest, OneCancelEndsEveryWaitingSignIn) {
  // A second opener keeps the two addresses apart, so each run's port can be read.
  RecordingOpener other_opener;
  auto first = start();
  SignInRun second(sample_request(), LoopbackSignInContext{other_opener, window_}, cancel_);
  const uint16_t first_port = port();
  const uint16_t second_port = redirect_port(other_opener.wait_for_address());
  EXPECT_NE(first_port, second_port) << "each wait has its own listener";
  // Sent only after both addresses are known: a run that began later would clear the shared flag
  // and wait on.
  dravo_cancel_loopback(*cancel_);
  EXPECT_EQ(first->result().error().message, "cancelled");
  EXPECT_EQ(second.result().error().message, "cancelled");
}

TEST_F(LoopbackSignInTest, EarlierCancelDoesNotStopTheNextSignIn) {
  // Set before the run exists. The sign-in clears it at its start, which the last check confirms,
  // so a stale cancel does not reach it.
  dravo_cancel_loopback(*cancel_);
  auto run = start();
  exchange(port(), "GET /oauth/callback?code=abc&state=S HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(run->result());
  EXPECT_FALSE(cancel_->load());
}

TEST_F(LoopbackSignInTest, DeadlineEndsTheWait) {
  LoopbackSignInContext ctx = context();
  // No request is sent in this test, so only the clock can end the wait.
  ctx.clock = std::make_shared<SteppingClock>();
  auto run = start(sample_request(), ctx);
  auto result = run->result();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Dravo sign-in timed out waiting for browser callback");
}

TEST_F(LoopbackSignInTest, EmptyBaseUrlFailsBeforeTheBrowserOpensAndClosesTheListener) {
  const size_t fds_before = open_fd_count();
  DravoLoopbackAuthorizeRequest request = sample_request();
  request.base_url = "";
  // Called directly on the test's thread, as it returns before any wait for a browser. The equal
  // descriptor counts below show that the failure path closes the listener too.
  auto result = dravo_loopback_authorize(request, context(), cancel_);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("invalid Dravo base URL: "))
      << result.error().message;
  EXPECT_TRUE(opener_.addresses().empty());
  EXPECT_EQ(open_fd_count(), fds_before);
}

class FailingOpener final : public shell::Opener {
 public:
  Status open(const std::string&) override { return fail("No such file or directory"); }
};

TEST_F(LoopbackSignInTest, BrowserThatCannotStartEndsTheSignIn) {
  FailingOpener opener;
  auto result =
      dravo_loopback_authorize(sample_request(), LoopbackSignInContext{opener, window_}, cancel_);
  ASSERT_FALSE(result);
  // The opener's own text is kept behind a prefix that names the failed step.
  EXPECT_EQ(result.error().message, "open Dravo sign-in in browser: No such file or directory");
}

}  // namespace
}  // namespace kelm::selvo
