#pragma once
// The shell's ports: what code outside desktop/src/shell may ask of the desktop
// shell. None of these types includes GTK, so start-up, the commands, the
// bridge tasks and the sign-in can run headless in tests with fakes.
//
// Threads: every method of EventSink, MainWindow, Notifier, Opener and
// GuiExecutor may be called from any thread; the shell hands the work to the
// GUI thread itself and never makes the caller wait for it.
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/result.h"

namespace kelm::shell {

// What offer() did with a message.
enum class Offer {
  kTaken,   // it waits for the page in the order sent
  kNoRoom,  // refused: the page has no room; the room hook is called once it has
};

// Events to the page: "kelm://snapshot", "kelm://stream-event", ...
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends `payload` to every page listener of `event`. Fails only when the
  // event name breaks the naming rule (letters, digits, '-', '/', ':', '_').
  // The payload is an ordered_json so records with a declared key order
  // (Snapshot, StreamEventRecord) reach the page in that order; a plain
  // nlohmann::json converts implicitly.
  virtual Status emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;

  // Sends like emit, but refuses while too much waits for the page: for
  // messages the sender can make again (stored stream events), so that a page
  // that falls behind bounds what waits for it. An invalid name is dropped
  // (kTaken). The default never refuses.
  virtual Offer offer(const std::string& event, const nlohmann::ordered_json& payload) {
    (void)emit(event, payload);
    return Offer::kTaken;
  }

  // Offers like offer(), the payload given as its JSON text: one complete
  // value in valid UTF-8, which reaches the page as it stands (a sender that
  // holds the text already need not build a value only to have it written
  // out again). The default parses it for sinks that keep values.
  virtual Offer offer_text(const std::string& event, std::string_view payload_text) {
    return offer(event, nlohmann::ordered_json::parse(payload_text, nullptr, false));
  }

  // Sends a state of which only the latest matters (the snapshot): a newer
  // one replaces an older one still waiting, and the page gets one at most
  // once a frame; a page that (re)loads gets the latest at once. The default
  // sends every one.
  virtual Status emit_latest(const std::string& event, const nlohmann::ordered_json& payload) {
    return emit(event, payload);
  }

  // `hook` is called, from any thread and without waiting, each time room
  // returns after an offer was refused. One hook; a new one replaces it.
  virtual void on_room(std::function<void()> hook) { (void)hook; }

  // Runs `task` once every message sent or offered before this call has
  // reached the page, from any thread and without waiting: for an answer
  // that must not overtake the events that came before it (a download's
  // progress before its "installed"). The default runs it at once.
  virtual void after_sent(std::function<void()> task) { task(); }
};

// The window labelled "main".
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  // False once the window was closed (there is no main window any more).
  virtual bool exists() = 0;
  virtual Status show() = 0;
  virtual Status focus() = 0;
  // Last known focus state, kept current by the shell's focus events.
  virtual bool is_focused() = 0;
};

// Desktop notifications. The body is plain text, never markup.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual Status notify(const std::string& title, const std::string& body) = 0;
};

// The desktop's opener for links (xdg-open).
class Opener {
 public:
  virtual ~Opener() = default;
  virtual Status open(const std::string& url) = 0;
};

// The one way onto the GUI thread. post never waits; the task runs later on
// the GUI thread, or is dropped (destroyed unrun) when the loop has ended.
class GuiExecutor {
 public:
  virtual ~GuiExecutor() = default;
  virtual void post(std::function<void()> task) = 0;
};

// Everything the shell offers to start-up, handed to the setup hook and to the
// window hooks. The references stay valid for the life of the process.
struct App {
  EventSink& events;
  MainWindow& window;
  Notifier& notifier;
  Opener& opener;
  GuiExecutor& gui;
  // The per-user application data folder (XDG data home + the identifier);
  // not created here. Fails when the user data folder cannot be determined.
  std::function<Result<std::filesystem::path>()> app_data_dir;
};

// The reply of one application command: a JSON result or one error text.
// ordered_json keeps the declared key order of records such as SessionRecord;
// a plain nlohmann::json converts implicitly.
using CommandResult = Result<nlohmann::ordered_json>;
// Completes a command. May be called from any thread, exactly once; the shell
// marshals the reply to the GUI thread. Calling it after the page went away is
// harmless.
using CommandReply = std::function<void(CommandResult)>;

// The application's command dispatcher: receives every page command whose
// name does not begin with "plugin:". Called on the GUI thread only.
class CommandDispatcher {
 public:
  virtual ~CommandDispatcher() = default;
  // `args` is the page's argument object (an empty object when none was
  // sent). A synchronous command calls `reply` before returning; an
  // asynchronous one keeps `reply` and calls it from its task. `reply` must be
  // called in every case, also for an unknown name, so the page never hangs.
  virtual void dispatch(const std::string& name, const nlohmann::json& args,
                        CommandReply reply) = 0;
  // The event loop has ended and the process is about to exit without any
  // teardown: end what must not outlive the program. GUI thread, once.
  virtual void program_ending() {}
};

// Runs once on the GUI thread before the first command is served. Returns the
// dispatcher that holds the shared state, or the start-up error text, which
// stops the program.
using SetupHook = std::function<Result<std::shared_ptr<CommandDispatcher>>(App&)>;

// What `run` is given by the process entry.
struct RunHooks {
  SetupHook setup;
  // Called on the GUI thread whenever the main window gains the focus.
  std::function<void(App&)> on_window_focused;
  // Called on the GUI thread when the global shortcut "cmd+u" is pressed
  // (key press only; the release is filtered out by the shell).
  std::function<void(App&)> on_shortcut;
};

}  // namespace kelm::shell
