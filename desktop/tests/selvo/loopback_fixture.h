#pragma once
// Test doubles for the sign-in: an opener that records instead of opening, a
// main window that records what was asked of it, a browser stand-in on a raw
// socket, and one sign-in running on a thread of its own.
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "selvo/loopback_sign_in.h"

namespace kelm::selvo::testing {

class RecordingOpener final : public shell::Opener {
 public:
  Status open(const std::string& url) override;
  // The first address opened; fails the test after 10 s without one.
  std::string wait_for_address();
  std::vector<std::string> addresses();
  // Called (on the sign-in's thread) after the address was recorded.
  std::function<void()> on_open;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> addresses_;
};

class RecordingWindow final : public shell::MainWindow {
 public:
  explicit RecordingWindow(bool exists = true) : exists_(exists) {}
  bool exists() override { return exists_; }
  Status show() override;
  Status focus() override;
  bool is_focused() override { return false; }
  std::vector<std::string> calls();

 private:
  const bool exists_;
  std::mutex mu_;
  std::vector<std::string> calls_;
};

// The port of the redirect address inside an authorize address.
uint16_t redirect_port(const std::string& authorize_address);

// Connects to 127.0.0.1:port; -1 when refused.
int connect_loopback(uint16_t port, const char* host = "127.0.0.1");
// Sends `request` on a new connection and reads the reply until the listener
// closes the connection.
std::string exchange(uint16_t port, const std::string& request);
// Reads until end of stream (10 s guard).
std::string read_all(int fd);

DravoLoopbackAuthorizeRequest sample_request(std::string state = "S");

// One sign-in on its own thread.
class SignInRun {
 public:
  SignInRun(DravoLoopbackAuthorizeRequest request, LoopbackSignInContext context,
            std::shared_ptr<LoopbackCancel> cancel);
  ~SignInRun();
  // Waits (10 s guard) for the end of the wait.
  Result<LoopbackAuthorizeResult> result();

 private:
  std::future<Result<LoopbackAuthorizeResult>> future_;
  std::thread thread_;
};

}  // namespace kelm::selvo::testing
