#pragma once
// HttpTransport: the one HTTP POST the Linear client needs, behind an interface
// so that tests can put a fake in its place. Implementations are shared
// read-only and must allow concurrent post() calls from any thread.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "util/result.h"

namespace kelm::linear {

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value; sent in this order
  std::string body;
  std::chrono::milliseconds timeout{30000};  // the limit of the whole exchange
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Blocks until the answer is read whole, the time-out passes or the exchange
  // fails; the error is the transport's own text. Any status is a success here.
  virtual Result<HttpResponse> post(const HttpRequest& request) const = 0;
};

}  // namespace kelm::linear
