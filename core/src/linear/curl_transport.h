#pragma once
// CurlTransport: HttpTransport over libcurl. Only http and https are spoken,
// redirects are not followed, the answer body is capped, and nothing is ever
// logged verbosely (the Authorization header must not reach any output).
// Shared read-only; post() may be called from many threads at once, each call
// blocking its thread for at most the request's time-out.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "linear/http_transport.h"

namespace kelm::linear {

class CurlTransport final : public HttpTransport {
 public:
  static constexpr std::size_t kDefaultMaxAnswerBytes = 64u << 20;

  // Fails with libcurl's text when the library cannot be initialised.
  static Result<std::shared_ptr<CurlTransport>> create(
      std::size_t max_answer_bytes = kDefaultMaxAnswerBytes);

  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  // An answer longer than the cap fails with "answer too large".
  Result<HttpResponse> post(const HttpRequest& request) const override;

 private:
  explicit CurlTransport(std::size_t max_answer_bytes) : max_answer_bytes_(max_answer_bytes) {}

  void* take_handle() const;
  void give_back(void* handle) const;

  // Constant after construction.
  const std::size_t max_answer_bytes_;

  // Idle easy handles kept for connection reuse; guarded by mu_.
  mutable std::mutex mu_;
  mutable std::vector<void*> idle_;
};

}  // namespace kelm::linear
