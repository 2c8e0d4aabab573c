/*
 * Runs the fake agent for the transport tests and turns its events into text that can be compared.
 * The fixture prepares a work folder, a transport for the fake program and a hub over that
 * transport; a test writes a script, spawns the child and then drains its event queue. Failures in
 * these helpers are recorded without ending the test, since the helpers return values.
 */
#include "transport_fixture.h"

#include <sstream>

#include "util/json.h"

namespace kelm::transport::testing {

std::vector<TransportEvent> drain_events(util::Receiver<TransportEvent>& events,
                                         std::chrono::seconds timeout) {
  std::vector<TransportEvent> out;
  // One deadline covers the whole drain. A child that keeps sending events cannot extend it, as it
  // could with a timeout for each event.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::optional<TransportEvent> event;
    const auto status = events.receive_until(deadline, event);
    if (status == util::ReceiveStatus::kItem) {
      out.push_back(std::move(*event));
      continue;
    }
    // A timeout is reported with the events so far; a closed queue is the normal end. Both return
    // what was collected.
    if (status == util::ReceiveStatus::kTimeout) {
      ADD_FAILURE() << "event queue did not close; got so far:\n" << describe(out);
    }
    return out;
  }
}

std::optional<TransportEvent> next_event(util::Receiver<TransportEvent>& events,
                                         std::chrono::seconds timeout) {
  std::optional<TransportEvent> event;
  // The status is not needed: a timeout and a closed queue both leave the event empty.
  events.receive_for(timeout, event);
  return event;
}

namespace {

std::string opt(const std::optional<std::string>& text) {
  // The quotes keep a missing value, none, apart from the text "none".
  return text ? '"' + *text + '"' : "none";
}

}  // namespace

std::string describe(const TransportEvent& event) {
  std::ostringstream out;
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, event::Init>) {
          out << "Init(" << e.session_id << ", " << util::json_dump(e.raw) << ")";
        } else if constexpr (std::is_same_v<E, event::Assistant>) {
          out << "Assistant(" << opt(e.session_id) << ", " << util::json_dump(e.message) << ")";
        } else if constexpr (std::is_same_v<E, event::User>) {
          out << "User(" << opt(e.session_id) << ", " << util::json_dump(e.message) << ")";
        } else if constexpr (std::is_same_v<E, event::Result>) {
          // The stream has no boolalpha, so is_error prints as 0 or 1.
          out << "Result(" << opt(e.session_id) << ", " << opt(e.subtype) << ", " << e.is_error
              << ", " << util::json_dump(e.raw) << ")";
        } else if constexpr (std::is_same_v<E, event::ControlRequest>) {
          out << "ControlRequest(" << e.request_id << ", " << util::json_dump(e.request) << ")";
        } else if constexpr (std::is_same_v<E, event::Unknown>) {
          const auto text = util::json_dump(e.raw);
          // Long values are cut to 200 bytes plus "...", so two that differ later look the same
          // here.
          out << "Unknown(" << (text.size() > 200 ? text.substr(0, 200) + "..." : text) << ")";
        } else if constexpr (std::is_same_v<E, event::Stderr>) {
          out << "Stderr(" << e.line << ")";
        } else if constexpr (std::is_same_v<E, event::Exit>) {
          out << "Exit(" << (e.code ? std::to_string(*e.code) : "none") << ")";
        } else {
          // Takes the alternatives not named above, so a new event type without a text member
          // fails to compile here.
          out << "Error(" << e.text << ")";
        }
      },
      event);
  return out.str();
}

std::string describe(const std::vector<TransportEvent>& events) {
  std::string out;
  // Each event ends with a newline, the last one too: a lone exit gives "Exit(0)\n", and no events
  // give an empty text.
  for (const auto& event : events) out += describe(event) + "\n";
  return out;
}

// Members are initialised in the order of their declaration in the class, not of this list. dir_
// and clock_ must stay declared before the members that use them, and transport_ before hub_.
FakeChildTest::FakeChildTest()
    : workdir_(dir_ / "work"),
      transport_(
          std::make_shared<embedded::EmbeddedTransport>(kelm::testing::fake_claude_path(), clock_)),
      hub_(std::make_shared<TransportHub>(transport_)) {
  std::filesystem::create_directories(workdir_);
}

void FakeChildTest::use_script(const kelm::testing::FakeClaudeScript& script) {
  // The file name is fixed, so the script must be written before the spawn.
  script.write_to(workdir_ / "fake-claude.script");
}

SpawnConfig FakeChildTest::config(std::string key, std::string prompt) const {
  SpawnConfig c;
  c.key = std::move(key);
  c.workdir = workdir_.string();
  c.prompt = std::move(prompt);
  return c;
}

SpawnedChild FakeChildTest::spawn_ok(const SpawnConfig& c) {
  auto child = transport_->spawn(c);
  if (!child) {
    ADD_FAILURE() << "spawn failed: " << child.error().text();
    // The test goes on after this failure with an empty child.
    return {};
  }
  return std::move(*child);
}

}  // namespace kelm::transport::testing
