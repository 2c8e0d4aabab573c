/*
 * Performs one blocking GET and gathers the whole body in memory. While curl_easy_perform runs,
 * libcurl hands each piece to on_data, which checks the limit, reports progress and appends it. A
 * Transfer on http_get's stack carries the body and flags between the two, so http_get can tell an
 * oversized answer from other failures.
 */
#include "plugins/http_fetch.h"

#include <curl/curl.h>

#include <memory>

#include "http/curl_global.h"

namespace kelm::plugins {

namespace {

struct Transfer {
  const FetchProgress* progress;
  std::uint64_t max_bytes;
  CURL* curl;
  std::string body;
  bool started = false;
  bool too_big = false;
};

// By the first body data the headers are in, so the length can be asked for. curl gives -1 for an
// unknown size, which is passed on as none.
void start_once(Transfer& transfer) {
  if (transfer.started) return;
  transfer.started = true;
  if (!transfer.progress->started) return;
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  transfer.progress->started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer.body.size() + length > transfer.max_bytes) {
    // Returning less than was offered makes libcurl abort. With a limit of 10 and 8 bytes held, 2
    // more fit but 3 are refused.
    transfer.too_big = true;
    return 0;
  }
  start_once(transfer);
  transfer.body.append(data, length);
  if (transfer.progress->chunk) transfer.progress->chunk(length);
  return length;
}

}  // namespace

Result<std::string> http_get(const std::string& url, const FetchProgress& progress,
                             std::uint64_t max_bytes) {
  (void)http::curl_global();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail(url + ": curl could not start");
  Transfer transfer{&progress, max_bytes, curl.get(), {}, false, false};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 20L);
  // Gives up after 60 seconds below 1 byte per second; a slow but moving download has no overall
  // limit.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "kelm-updater");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
  const CURLcode code = curl_easy_perform(curl.get());
  // Checked before code, because the abort from on_data also surfaces as a curl write error.
  if (transfer.too_big) return fail(url + ": the answer is too large");
  if (code != CURLE_OK) return fail(url + ": " + curl_easy_strerror(code));
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) return fail(url + ": HTTP status " + std::to_string(status));
  // An empty body may never reach on_data; after a chunk this does nothing.
  start_once(transfer);
  return std::move(transfer.body);
}

}  // namespace kelm::plugins
