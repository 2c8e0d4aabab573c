#pragma once
// FakeHttpServer: a small HTTP/1.1 server on 127.0.0.1 for tests that talk to
// an HTTP service (Linear's GraphQL API, the account service, ...).
//
//   kelm::testing::FakeHttpServer server;              // listens on an ephemeral port
//   server.enqueue(ScriptedResponse::json(R"({"data":{}})"));
//   client_under_test.base_url = server.url("/graphql");
//   ... run the code under test ...
//   auto requests = server.requests();                 // what was sent, in order
//   EXPECT_EQ(requests[0].header("authorization"), "key");
//
// Every connection carries one request and gets "Connection: close". Each
// request is answered with the next queued response; when the queue is empty,
// with the handler's response (set_handler); without a handler with status
// 500 and the body "fake server: no scripted response". Request bodies are
// read by Content-Length (no chunked bodies); "Expect: 100-continue" is
// honoured.
//
// Threads: one acceptor thread and one thread per connection, all owned by the
// server and joined by its destructor, which also cuts every delay short. All
// public methods may be called from any thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kelm::testing {

struct RecordedRequest {
  std::string method;  // "POST"
  std::string target;  // path and query as sent, e.g. "/graphql"
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string body;

  // The value of the first header of that name (ASCII case-insensitive), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
};

struct ScriptedResponse {
  int status = 200;
  std::string body;
  // Extra headers; Content-Length and "Connection: close" are always added.
  std::vector<std::pair<std::string, std::string>> headers;
  // Wait this long after reading the request before answering (time-out tests).
  std::chrono::milliseconds delay{0};
  // Read the request, then close the connection without any answer.
  bool close_without_answer = false;

  // A JSON body with "Content-Type: application/json".
  static ScriptedResponse json(std::string body, int status = 200);
  // A plain-text body.
  static ScriptedResponse text(int status, std::string body);
};

class FakeHttpServer {
 public:
  using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

  // Throws std::system_error when the socket cannot be set up.
  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by path.
  std::string url(std::string_view path = "/") const;

  // Queues the answer to a later request, first in first out.
  void enqueue(ScriptedResponse response);
  // Answers the requests that find the queue empty.
  void set_handler(Handler handler);

  // Every request read so far, in the order they were read whole.
  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // Blocks until at least n requests were read or the timeout passes; returns
  // whether they were.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  void accept_loop();
  void serve(int fd);
  ScriptedResponse next_response(const RecordedRequest& request);
  // Waits for fd to be readable (or the stop signal): true when readable.
  bool wait_readable(int fd, std::chrono::milliseconds timeout) const;

  // Constant after construction.
  int listen_fd_ = -1;
  int stop_fd_ = -1;  // eventfd, signalled once by the destructor
  std::uint16_t port_ = 0;

  // Guarded by mu_.
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::deque<ScriptedResponse> queue_;
  Handler handler_;
  std::vector<RecordedRequest> requests_;
  std::list<std::thread> connections_;

  std::thread acceptor_;
};

}  // namespace kelm::testing
