// The fake server is shared by the tests of several modules; these pin the
// parts of its contract that the Linear tests do not reach.
#include "fake_http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "linear/curl_transport.h"

namespace kelm::testing {
namespace {

// Sets only the address, body and timeout; the other fields keep their defaults.
linear::HttpRequest post_to(const FakeHttpServer& server, std::string path, std::string body) {
  linear::HttpRequest request;
  request.url = server.url(path);
  request.body = std::move(body);
  request.timeout = std::chrono::seconds(10);
  return request;
}

TEST(FakeHttpServer, AnswersQueueThenHandlerThenFallback) {
  FakeHttpServer server;
  auto http = linear::CurlTransport::create();
  ASSERT_TRUE(http);
  // Serves exactly one request. The next finds the queue empty and no handler installed, so it
  // gets the fixed 500 answer.
  server.enqueue(ScriptedResponse::text(201, "queued"));

  auto first = (*http)->post(post_to(server, "/a?x=1", "one"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 201);
  EXPECT_EQ(first->body, "queued");

  auto fallback = (*http)->post(post_to(server, "/b", "two"));
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->status, 500);
  EXPECT_EQ(fallback->body, "fake server: no scripted response");

  // Installed while the server is already running, and it applies from the next request on.
  server.set_handler([](const RecordedRequest& request) {
    return ScriptedResponse::text(200, "echo " + request.target + " " + request.body);
  });
  auto echoed = (*http)->post(post_to(server, "/c", "three"));
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->body, "echo /c three");

  const auto requests = server.requests();
  // The request that got the fallback answer is recorded too.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/a?x=1");
  EXPECT_EQ(requests[0].body, "one");
  EXPECT_EQ(requests[0].header("content-length"), "3");
  EXPECT_EQ(requests[0].header("X-Absent"), std::nullopt);
}

// Reads from the socket until the text contains marker (or the peer closes).
std::string read_until(int fd, std::string_view marker) {
  std::string seen;
  char buffer[4096];
  // One recv may deliver only part of the text, so the whole of what has arrived is searched each
  // time; this also finds a marker split across two reads. The result may run past the marker, and
  // on a close or an error it is whatever came before.
  while (seen.find(marker) == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return seen;
}

TEST(FakeHttpServer, HonoursExpectContinue) {
  FakeHttpServer server;
  server.enqueue(ScriptedResponse::text(200, "got it"));
  // A raw socket lets the test hold back the body until the interim answer has arrived.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(server.port());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  const std::string head =
      "PUT /up HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n";
  // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would end the
  // whole test program.
  ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  // Exact equality also shows that the final answer is not sent before the body.
  EXPECT_EQ(read_until(fd, "\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_EQ(::send(fd, "hello", 5, MSG_NOSIGNAL), 5);
  const std::string answer = read_until(fd, "got it");
  ::close(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].method, "PUT");
  EXPECT_EQ(server.requests()[0].body, "hello");
}

TEST(FakeHttpServer, WaitsForRequestsAndStopsDuringADelay) {
  // Held by pointer so that the test can destroy the server at a chosen moment.
  auto server = std::make_unique<FakeHttpServer>();
  ScriptedResponse slow = ScriptedResponse::text(200, "late");
  slow.delay = std::chrono::minutes(5);
  server->enqueue(slow);
  auto http = linear::CurlTransport::create();
  ASSERT_TRUE(http);
  std::jthread caller([&] {
    linear::HttpRequest request = post_to(*server, "/", "x");
    (void)(*http)->post(request);
  });
  // Once the request has arrived, the caller thread is done with *server, so the reset below
  // cannot pull the server away while the address is being built. It also makes sure that there is
  // a delay to interrupt.
  ASSERT_TRUE(server->wait_for_requests(1, std::chrono::seconds(10)));
  // No second request comes, so this wait has to run out and return false.
  EXPECT_FALSE(server->wait_for_requests(2, std::chrono::milliseconds(20)));
  const auto start = std::chrono::steady_clock::now();
  server.reset();  // cuts the delay short
  // The scripted delay is five minutes, so finishing within 10 seconds means that destruction did
  // not wait for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace kelm::testing
