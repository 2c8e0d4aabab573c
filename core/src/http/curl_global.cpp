#include "http/curl_global.h"

namespace kelm::http {

CURLcode curl_global() {
  // A function-local static is initialised once, even when threads race.
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

}  // namespace kelm::http
