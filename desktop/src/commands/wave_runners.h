#pragma once
// The wave runners of this process, by plan session id, so that stopping or
// deleting a fanned-out plan (or one of its wave sessions, "<plan id>:<repo>")
// stops its runner, and the end of the command surface stops them all.
//
// A runner registers with begin() and watches the token it gets; it calls
// finished() as it ends. stop() asks a plan's runner to stop and waits until
// it has ended, so no wave, done mark or Start of it comes after. Any thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

namespace kelm::desktop {

class WaveRunners {
 public:
  struct Ticket {
    std::string plan_id;
    std::uint64_t number = 0;
    std::stop_token stop;
  };

  WaveRunners() = default;
  WaveRunners(const WaveRunners&) = delete;
  WaveRunners& operator=(const WaveRunners&) = delete;

  // A new runner of the plan; an earlier runner of the same plan is asked to
  // stop (an approval repeated while the first fan-out still runs).
  Ticket begin(const std::string& plan_id);
  // The runner of the ticket has ended.
  void finished(const Ticket& ticket);

  // Asks the runner of the plan that `key` belongs to (the key itself, or the
  // part before ":" of a wave session's key) to stop, and waits until it has
  // ended, at most `wait`. False when there was none.
  bool stop(std::string_view key, std::chrono::milliseconds wait = std::chrono::seconds(10));
  // Asks every runner to stop and waits until all have ended, at most `wait`.
  void stop_all(std::chrono::milliseconds wait = std::chrono::seconds(10));

  std::size_t running() const;

 private:
  struct Runner {
    std::uint64_t number = 0;
    std::stop_source source;
  };

  mutable std::mutex mu_;
  std::condition_variable ended_;
  std::map<std::string, Runner, std::less<>> runners_;  // guarded by mu_
  std::uint64_t next_number_ = 0;                       // guarded by mu_
};

}  // namespace kelm::desktop
