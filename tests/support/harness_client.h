#pragma once
// Drives desktop/tests/harness (kelm-harness) from a test: starts it as a
// child with its own data folder and environment, sends commands as JSON
// lines and collects the answers and the events it prints.
//
// Not thread-safe: one test thread uses one client. The destructor closes the
// harness's input and waits for it to exit (it stops its engine first).
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelm::testing {

struct HarnessOptions {
  std::filesystem::path data_dir;
  std::string agent_program;  // e.g. KELM_FAKE_CLAUDE; empty: PATH lookup
  // Extra environment entries ("NAME=value"), added after the test process's
  // own environment, which they override.
  std::vector<std::string> env;
  // Variables removed from the harness's environment.
  std::vector<std::string> unset;
};

// An answer: ok with a value, or an error text.
struct HarnessAnswer {
  bool ok = false;
  nlohmann::json value;
  std::string error;
  std::string raw_line;  // the line as printed, keys in the order sent
};

class HarnessClient {
 public:
  // Starts the harness and waits for its setup line; check setup_ok().
  explicit HarnessClient(HarnessOptions options);
  ~HarnessClient();
  HarnessClient(const HarnessClient&) = delete;
  HarnessClient& operator=(const HarnessClient&) = delete;

  bool setup_ok() const { return setup_ok_; }
  const std::string& setup_error() const { return setup_error_; }

  // Sends one command and waits for its answer (a timeout answers an error
  // "harness: no answer").
  HarnessAnswer call(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object(),
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Sends without waiting; wait_answer(id) collects the answer later.
  int send(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());
  HarnessAnswer wait_answer(int id, std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Every event printed so far, in order: {event, payload}.
  std::vector<nlohmann::json> events() const;
  std::vector<nlohmann::json> payloads(const std::string& event) const;
  // Waits until an event of that name whose payload satisfies `match`
  // arrives (or has arrived); returns its payload.
  std::optional<nlohmann::json> wait_event(const std::string& event,
                                           const std::function<bool(const nlohmann::json&)>& match,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Closes the harness's input and waits for it to exit; its exit status.
  int finish();

 private:
  void read_loop();

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  bool setup_ok_ = false;
  std::string setup_error_;
  int next_id_ = 1;
  std::optional<int> exit_status_;

  mutable std::mutex mu_;
  std::condition_variable changed_;
  bool setup_seen_ = false;                      // guarded by mu_
  bool eof_ = false;                             // guarded by mu_
  std::map<int, HarnessAnswer> answers_;         // guarded by mu_
  std::vector<nlohmann::json> events_;           // guarded by mu_
  std::thread reader_;
};

}  // namespace kelm::testing
