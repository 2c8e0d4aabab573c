#pragma once
// Shell ports without a window: what the headless harness and the tests run
// start-up, commands and bridge tasks against. Every port records what it was
// asked and hands it to an optional observer; all are thread-safe.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell_api/ports.h"

namespace kelm::shell {

// A page that takes everything at once, in the order sent (emit_latest
// included: nothing is coalesced), unless the test limits its room: then
// offer() refuses once `room` offers were taken since the last make_room().
class HeadlessEventSink final : public EventSink {
 public:
  using Observer = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;
  explicit HeadlessEventSink(Observer observer = {}) : observer_(std::move(observer)) {}

  Status emit(const std::string& event, const nlohmann::ordered_json& payload) override;
  Offer offer(const std::string& event, const nlohmann::ordered_json& payload) override;
  Status emit_latest(const std::string& event, const nlohmann::ordered_json& payload) override;
  void on_room(std::function<void()> hook) override;

  std::vector<std::pair<std::string, nlohmann::ordered_json>> emitted() const;
  // The payloads sent under one event name, in order.
  std::vector<nlohmann::ordered_json> payloads(const std::string& event) const;

  // Offers taken before the page has no room; none (the default) for no limit.
  void limit_room(std::optional<std::size_t> room);
  // Takes `room` more offers from now on and calls the room hook.
  void make_room();
  std::size_t refusals() const;

 private:
  Observer observer_;
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> emitted_;  // guarded by mu_
  std::optional<std::size_t> room_;                                      // guarded by mu_
  std::size_t taken_since_room_ = 0;                                     // guarded by mu_
  std::size_t refusals_ = 0;                                             // guarded by mu_
  std::function<void()> room_hook_;                                      // guarded by mu_
};

// A main window whose presence and focus the test sets.
class HeadlessWindow final : public MainWindow {
 public:
  bool exists() override;
  Status show() override;
  Status focus() override;
  bool is_focused() override;

  void set_exists(bool exists);
  void set_focused(bool focused);
  int shows() const;
  int focuses() const;

 private:
  mutable std::mutex mu_;
  bool exists_ = true;   // guarded by mu_
  bool focused_ = false;  // guarded by mu_
  int shows_ = 0;         // guarded by mu_
  int focuses_ = 0;       // guarded by mu_
};

class RecordingNotifier final : public Notifier {
 public:
  Status notify(const std::string& title, const std::string& body) override;
  std::vector<std::pair<std::string, std::string>> sent() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> sent_;  // guarded by mu_
};

class RecordingOpener final : public Opener {
 public:
  Status open(const std::string& url) override;
  std::vector<std::string> opened() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> opened_;  // guarded by mu_
};

// Runs posted work at once on the posting thread: there is no GUI loop.
class InlineExecutor final : public GuiExecutor {
 public:
  void post(std::function<void()> task) override { task(); }
};

// All of the above, wired into an App whose data folder is fixed.
struct HeadlessShell {
  explicit HeadlessShell(std::filesystem::path data_dir, HeadlessEventSink::Observer observer = {});
  HeadlessShell(const HeadlessShell&) = delete;
  HeadlessShell& operator=(const HeadlessShell&) = delete;

  HeadlessEventSink events;
  HeadlessWindow window;
  RecordingNotifier notifier;
  RecordingOpener opener;
  InlineExecutor gui;
  App app;
};

}  // namespace kelm::shell
