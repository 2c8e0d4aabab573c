#pragma once
// A minimal WebDriver client over libcurl, and the WebKitWebDriver process it
// talks to (killed with the object). Every request has a time-out, since a
// driver that cannot reach the program hangs session creation.
#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "util/result.h"

namespace kelm::testing {

class WebDriverProcess {
 public:
  // Starts WebKitWebDriver on a free port with `env` added to the environment.
  explicit WebDriverProcess(const std::vector<std::string>& env);
  ~WebDriverProcess();
  WebDriverProcess(const WebDriverProcess&) = delete;
  WebDriverProcess& operator=(const WebDriverProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // GET/POST/DELETE below the driver's address; the answer's "value".
  Result<nlohmann::json> request(const std::string& method, const std::string& path,
                                 const nlohmann::json& body = nullptr, long timeout_seconds = 60);

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace kelm::testing
