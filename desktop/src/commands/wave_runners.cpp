/*
 * Keeps one numbered runner per plan id. A repeated begin() takes over the entry under a higher
 * number, so the older ticket no longer matches it. finished() wakes the waiting calls, which look
 * at the map again under the lock.
 */
#include "commands/wave_runners.h"

namespace kelm::desktop {

WaveRunners::Ticket WaveRunners::begin(const std::string& plan_id) {
  std::lock_guard lock(mu_);
  Runner& runner = runners_[plan_id];
  // An earlier runner of the plan keeps its own source, which is asked here.
  runner.source.request_stop();
  runner = Runner{++next_number_, std::stop_source()};
  return Ticket{plan_id, runner.number, runner.source.get_token()};
}

void WaveRunners::finished(const Ticket& ticket) {
  {
    std::lock_guard lock(mu_);
    auto it = runners_.find(ticket.plan_id);
    // Ticket 1 ending after begin() gave out 2 must leave runner 2 registered.
    if (it != runners_.end() && it->second.number == ticket.number) runners_.erase(it);
  }
  ended_.notify_all();
}

bool WaveRunners::stop(std::string_view key, std::chrono::milliseconds wait) {
  // "p1:api" gives "p1"; without a colon the whole key is taken.
  const std::string_view plan_id = key.substr(0, key.find(':'));
  std::unique_lock lock(mu_);
  auto it = runners_.find(plan_id);
  if (it == runners_.end()) return false;
  const std::uint64_t number = it->second.number;
  it->second.source.request_stop();
  ended_.wait_for(lock, wait, [&] {
    // Looked up afresh, because the entry may be erased while the wait releases the lock.
    auto now = runners_.find(plan_id);
    return now == runners_.end() || now->second.number != number;
  });
  return true;
}

void WaveRunners::stop_all(std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  for (auto& [plan_id, runner] : runners_) runner.source.request_stop();
  ended_.wait_for(lock, wait, [&] { return runners_.empty(); });
}

std::size_t WaveRunners::running() const {
  std::lock_guard lock(mu_);
  return runners_.size();
}

}  // namespace kelm::desktop
