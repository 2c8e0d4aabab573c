/*
 * Implements the shell's ports in memory, so code that needs an App can run without GTK, and what
 * it asked for can be read back. Each recorder guards its data with its own mutex and returns
 * copies. The event sink can also act as a full page: offers are counted against a limit until
 * make_room() resets the count and calls the hook.
 */
#include "shell_api/headless.h"

namespace kelm::shell {

Status HeadlessEventSink::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  {
    std::lock_guard lock(mu_);
    emitted_.emplace_back(event, payload);
  }
  // The observer runs after the lock is released, so it may call back into this sink, for example
  // emitted(), without deadlocking.
  if (observer_) observer_(event, payload);
  return ok();
}

Offer HeadlessEventSink::offer(const std::string& event, const nlohmann::ordered_json& payload) {
  {
    std::lock_guard lock(mu_);
    // With a room of 2, the third offer is refused and recorded nowhere but in `refusals_`. The
    // lock must end before emit() below, which takes the same non-recursive mutex. Direct emit()
    // calls do not use up room.
    if (room_ && taken_since_room_ >= *room_) {
      ++refusals_;
      return Offer::kNoRoom;
    }
    ++taken_since_room_;
  }
  (void)emit(event, payload);
  return Offer::kTaken;
}

Status HeadlessEventSink::emit_latest(const std::string& event,
                                      const nlohmann::ordered_json& payload) {
  return emit(event, payload);
}

void HeadlessEventSink::on_room(std::function<void()> hook) {
  std::lock_guard lock(mu_);
  room_hook_ = std::move(hook);
}

// Setting a limit also restarts the count, so earlier offers do not weigh on it. A limit of 0
// refuses every offer, and an empty value removes the limit.
void HeadlessEventSink::limit_room(std::optional<std::size_t> room) {
  std::lock_guard lock(mu_);
  room_ = room;
  taken_since_room_ = 0;
}

void HeadlessEventSink::make_room() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mu_);
    taken_since_room_ = 0;
    // The hook is copied under the lock and called outside it, because a hook will typically call
    // offer() again, which locks the same mutex.
    hook = room_hook_;
  }
  if (hook) hook();
}

std::size_t HeadlessEventSink::refusals() const {
  std::lock_guard lock(mu_);
  return refusals_;
}

std::vector<std::pair<std::string, nlohmann::ordered_json>> HeadlessEventSink::emitted() const {
  std::lock_guard lock(mu_);
  return emitted_;
}

std::vector<nlohmann::ordered_json> HeadlessEventSink::payloads(const std::string& event) const {
  std::lock_guard lock(mu_);
  std::vector<nlohmann::ordered_json> out;
  for (const auto& [name, payload] : emitted_) {
    if (name == event) out.push_back(payload);
  }
  return out;
}

bool HeadlessWindow::exists() {
  std::lock_guard lock(mu_);
  return exists_;
}

Status HeadlessWindow::show() {
  std::lock_guard lock(mu_);
  ++shows_;
  return ok();
}

Status HeadlessWindow::focus() {
  std::lock_guard lock(mu_);
  ++focuses_;
  return ok();
}

bool HeadlessWindow::is_focused() {
  std::lock_guard lock(mu_);
  // A window that does not exist is never focused, whatever was set. The flag itself is kept, so
  // set_exists(true) brings the earlier focus back.
  return exists_ && focused_;
}

void HeadlessWindow::set_exists(bool exists) {
  std::lock_guard lock(mu_);
  exists_ = exists;
}

void HeadlessWindow::set_focused(bool focused) {
  std::lock_guard lock(mu_);
  focused_ = focused;
}

int HeadlessWindow::shows() const {
  std::lock_guard lock(mu_);
  return shows_;
}

int HeadlessWindow::focuses() const {
  std::lock_guard lock(mu_);
  return focuses_;
}

Status RecordingNotifier::notify(const std::string& title, const std::string& body) {
  std::lock_guard lock(mu_);
  sent_.emplace_back(title, body);
  return ok();
}

std::vector<std::pair<std::string, std::string>> RecordingNotifier::sent() const {
  std::lock_guard lock(mu_);
  return sent_;
}

Status RecordingOpener::open(const std::string& url) {
  std::lock_guard lock(mu_);
  opened_.push_back(url);
  return ok();
}

std::vector<std::string> RecordingOpener::opened() const {
  std::lock_guard lock(mu_);
  return opened_;
}

// The App refers to the members beside it, which works because `app` is declared after them and so
// is built last and destroyed first. The folder callback owns its path and returns the same one
// each time.
HeadlessShell::HeadlessShell(std::filesystem::path data_dir, HeadlessEventSink::Observer observer)
    : events(std::move(observer)),
      app{events, window, notifier, opener, gui,
          [dir = std::move(data_dir)]() -> Result<std::filesystem::path> { return dir; }} {}

}  // namespace kelm::shell
