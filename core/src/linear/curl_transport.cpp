/*
 * Performs the POST over pooled libcurl easy handles. post() takes a handle no other call is
 * using, sets its options afresh, runs the exchange on the calling thread while on_write collects
 * the answer in a Sink, and gives the handle back through a scope guard. Open connections survive
 * in the handle, so a later call can skip the connect and TLS handshake. The idle list is the only
 * mutable state shared between calls, and its mutex is not held during a transfer.
 */
#include "linear/curl_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <string>

#include "http/curl_global.h"

namespace kelm::linear {
namespace {

// Bounds the idle handles, not the calls in flight: when six calls overlap and then all finish,
// four handles are kept and two freed.
constexpr std::size_t kMaxIdleHandles = 4;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Lives on the stack of post() for one transfer. too_large tells the stop at the cap from other
// write errors, which curl reports with the same code.
struct Sink {
  std::string body;
  std::size_t cap = 0;
  bool too_large = false;
};

// curl calls this once per chunk. The cap is tested before appending, so body never outgrows it:
// with a cap of 10 and 8 bytes held, 2 more fit but 3 end the transfer.
std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->body.size() + n > sink->cap) {
    sink->too_large = true;
    return 0;  // makes curl stop with a write error
  }
  sink->body.append(data, n);
  return n;
}

// A header line "name: value"; the value is checked by the client before.
std::string header_line(const std::string& name, const std::string& value) {
  // curl takes "Name:" with nothing after it as an order to leave that header out; "Name;" sends
  // it with an empty value.
  return value.empty() ? name + ";" : name + ": " + value;
}

}  // namespace

Result<std::shared_ptr<CurlTransport>> CurlTransport::create(std::size_t max_answer_bytes) {
  if (const CURLcode code = http::curl_global(); code != CURLE_OK) {
    return fail(curl_easy_strerror(code));
  }
  return std::shared_ptr<CurlTransport>(new CurlTransport(max_answer_bytes));
}

CurlTransport::~CurlTransport() {
  // Reaches only idle handles, so no post() may still be running: its guard would give a handle
  // back to a destroyed pool.
  for (void* handle : idle_) curl_easy_cleanup(static_cast<CURL*>(handle));
}

void* CurlTransport::take_handle() const {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      // The handle returned last is the likeliest to have a connection still open.
      void* handle = idle_.back();
      idle_.pop_back();
      return handle;
    }
  }
  return curl_easy_init();
}

void CurlTransport::give_back(void* handle) const {
  // Must happen before the handle is pooled, because its options still point into the finished
  // call: error buffer, sink and header list.
  curl_easy_reset(static_cast<CURL*>(handle));  // keeps the connection cache
  std::lock_guard lock(mu_);
  if (idle_.size() < kMaxIdleHandles) {
    idle_.push_back(handle);
    return;
  }
  curl_easy_cleanup(static_cast<CURL*>(handle));
}

Result<HttpResponse> CurlTransport::post(const HttpRequest& request) const {
  CURL* curl = static_cast<CURL*>(take_handle());
  if (curl == nullptr) return fail("cannot create an HTTP handle");
  struct Return {
    const CurlTransport* self;
    CURL* curl;
    ~Return() { self->give_back(curl); }
  } give_back_on_exit{this, curl};

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  const auto add_header = [&headers](const std::string& line) {
    curl_slist* head = curl_slist_append(headers.get(), line.c_str());
    if (head == nullptr) return false;
    if (headers == nullptr) headers.reset(head);  // later appends keep the same head
    return true;
  };
  for (const auto& [name, value] : request.headers) {
    if (!add_header(header_line(name, value))) return fail("out of memory");
  }
  // No "Expect: 100-continue" round trip before large bodies.
  if (!add_header("Expect:")) return fail("out of memory");

  Sink sink;
  sink.cap = max_answer_bytes_;
  char error_text[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  // Keeps libcurl from using signals for time-outs, which is not safe in a process with many
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // A 302 therefore comes back as an ordinary response, which the client maps to an API error.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  // curl does not copy this buffer, so request.body must stay unchanged until the transfer ends.
  // The explicit size lets it hold NUL bytes.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  // curl reads 0 as "no limit"; the smallest limit it can keep is a millisecond.
  const long timeout_ms = std::max<long>(1, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

  const CURLcode code = curl_easy_perform(curl);
  // Tested before the code, which would only show a general write error here.
  if (sink.too_large) return fail("answer too large");
  if (code != CURLE_OK) {
    return fail(error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(code));
  }
  HttpResponse response;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(sink.body);
  return response;
}

}  // namespace kelm::linear
