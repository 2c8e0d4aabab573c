#pragma once
// libcurl's process-wide initialisation, done once before the first easy
// handle of any HTTP client in the process. Any thread.
#include <curl/curl.h>

namespace kelm::http {

// Initialises libcurl on the first call and returns that outcome ever after.
CURLcode curl_global();

}  // namespace kelm::http
