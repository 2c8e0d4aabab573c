/*
 * Runs a WebDriver server as a child process and speaks its JSON protocol over loopback HTTP. The
 * constructor picks a port, spawns the driver and polls its status through the same request method
 * the tests use later. The process id decides everything else: while it is not positive, started()
 * is false and the destructor has nothing to stop.
 */
#include "webdriver_fixture.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

extern char** environ;

namespace kelm::testing {

namespace {

// Binding to port 0 lets the kernel choose an unused port, which getsockname reads back. The
// result is 0 when either call fails.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// Returning less than the full size would make libcurl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

WebDriverProcess::WebDriverProcess(const std::vector<std::string>& env) {
  port_ = free_port();
  std::vector<std::string> strings;
  for (char** e = environ; *e != nullptr; ++e) strings.emplace_back(*e);
  strings.insert(strings.end(), env.begin(), env.end());
  std::vector<char*> envp;
  // The pointers reach into `strings`, so that vector must be complete before this loop and
  // outlive the spawn.
  for (std::string& s : strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = "WebKitWebDriver";
  std::string port = "--port=" + std::to_string(port_);
  char* argv[] = {program.data(), port.data(), nullptr};
  // posix_spawnp returns an error number; -1 keeps the destructor from signalling a process that
  // does not exist.
  if (posix_spawnp(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
  // Wait until it answers.
  for (int i = 0; i < 100 && pid_ > 0; ++i) {
    if (request("GET", "/status", nullptr, 2)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

WebDriverProcess::~WebDriverProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Allows about 5 seconds (50 waits of 100 ms) for a clean exit before SIGKILL. The waitpid calls
  // also reap the child, so no zombie stays behind.
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

Result<nlohmann::json> WebDriverProcess::request(const std::string& method, const std::string& path,
                                                 const nlohmann::json& body, long timeout_seconds) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
  std::string answer;
  // A null body becomes empty text, since dump() would send the word "null".
  const std::string text = body.is_null() ? std::string() : body.dump();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  // libcurl keeps only the pointer, so `text` must live until the transfer ends.
  if (method == "POST") curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, text.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, timeout_seconds);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
  const CURLcode code = curl_easy_perform(curl.get());
  curl_slist_free_all(headers);
  if (code != CURLE_OK) return fail(method + " " + path + ": " + curl_easy_strerror(code));
  // With exceptions off, bad JSON gives a discarded value, which the next check turns into an
  // error.
  nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
  if (parsed.is_discarded() || !parsed.contains("value")) {
    return fail(method + " " + path + ": unexpected answer " + answer);
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return fail(method + " " + path + ": " + parsed["value"].dump());
  return parsed["value"];
}

}  // namespace kelm::testing
