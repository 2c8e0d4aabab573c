#pragma once
// The desktop shell: the main window labelled "main" with its web view, the
// embedded files over the custom scheme, the page bridge, the event bus to
// the page (the page outbox, which batches what goes to the page), and the
// plugins (notifications, file access, clipboard, key-value store, updater,
// global shortcut), registered in that order by create().
//
// The Shell object lives for the whole process; create, start and destroy it
// on the GUI thread. Its EventSink and MainWindow faces may be used from any
// thread (they post to the GUI thread).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "config/app_context.h"
#include "plugins/plugin_host.h"
#include "plugins/shortcut.h"
#include "shell/gobject_ptr.h"
#include "shell/gui_executor.h"
#include "shell/page_bridge.h"
#include "shell_api/page_outbox.h"
#include "shell_api/ports.h"

namespace kelm::shell {

class GlobalShortcut;
class LibnotifyNotifier;

struct ShellOptions {
  // Lets WebKitWebDriver drive the window (the program's --automation).
  bool automation = false;
  // The desktop's opener for links; the shell's own GIO opener when none.
  std::shared_ptr<Opener> opener;
  // The jump shortcut; "register cmd+u" fails start-up when it cannot be parsed.
  std::string shortcut = "cmd+u";
  bool grab_shortcut = true;
  // The file that an update replaces; the running program when empty.
  std::filesystem::path install_path;
  // Overrides the data folder (tests); else XDG data home + the identifier.
  std::filesystem::path data_dir;
};

class Shell final : public EventSink, public MainWindow, public plugins::WindowControl {
 public:
  // Registers the plugins in their order. Fails with "register cmd+u" when
  // the shortcut text is refused.
  static Result<std::unique_ptr<Shell>> create(RunHooks hooks, ShellOptions options);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Creates the main window from the context, runs the setup hook, then loads
  // the page. Fails with the setup hook's error text. GUI thread.
  Status start(config::AppContext context);

  // The event loop has ended: tells the dispatcher (program_ending). GUI thread.
  void end_program();

  App& app() { return *app_; }
  const config::AppContext& context() const { return *context_; }
  // The main view and window, or nullptr once closed. GUI thread.
  WebKitWebView* web_view() const { return view_; }
  GtkWindow* window() const { return window_; }

  // EventSink: through the page outbox.
  Status emit(const std::string& event, const nlohmann::ordered_json& payload) override;
  Offer offer(const std::string& event, const nlohmann::ordered_json& payload) override;
  Offer offer_text(const std::string& event, std::string_view payload_text) override;
  Status emit_latest(const std::string& event, const nlohmann::ordered_json& payload) override;
  void on_room(std::function<void()> hook) override;
  void after_sent(std::function<void()> task) override;
  // MainWindow
  bool exists() override { return window_alive_.load(); }
  Status show() override;
  Status focus() override;
  bool is_focused() override { return focused_.load(); }
  // plugins::WindowControl (GUI thread)
  Status start_dragging() override;
  Status toggle_maximize() override;
  bool is_maximized() override;

 private:
  Shell(RunHooks hooks, ShellOptions options);

  Result<std::filesystem::path> app_data_dir() const;
  void build_window();
  void handle_command(const std::string& cmd, const nlohmann::json& args, CommandReply reply);
  bool decide_navigation(const char* uri, bool new_window);
  void on_window_destroyed();

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  RunHooks hooks_;
  ShellOptions options_;
  GlibGuiExecutor gui_;
  // What goes to the page waits here; any thread. Its page is bridge_.
  std::shared_ptr<PageOutbox> outbox_;
  std::unique_ptr<LibnotifyNotifier> notifier_;
  std::shared_ptr<Opener> opener_;
  std::optional<plugins::Shortcut> shortcut_;
  std::unique_ptr<App> app_;

  // Set by start() on the GUI thread, then only read.
  std::unique_ptr<config::AppContext> context_;
  std::unique_ptr<plugins::PluginHost> plugins_;
  std::shared_ptr<CommandDispatcher> dispatcher_;
  std::unique_ptr<GlobalShortcut> global_shortcut_;

  // GUI thread only.
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitUserContentManager> content_;
  GtkWindow* window_ = nullptr;    // owned by GTK (toplevel)
  WebKitWebView* view_ = nullptr;  // owned by the window
  std::unique_ptr<PageBridge> bridge_;
  struct Press {
    int button = 1;
    int x_root = 0;
    int y_root = 0;
    guint32 time = 0;
  } last_press_;

  // Any thread.
  std::atomic<bool> window_alive_{false};
  std::atomic<bool> focused_{false};
};

// The per-user application data folder: `override_dir` when not empty, else
// the XDG data home joined with the application identifier.
Result<std::filesystem::path> app_data_folder(const std::filesystem::path& override_dir,
                                              const std::string& identifier);

// The page address of the main window.
inline constexpr const char* kMainPageUri = "kelm://localhost/index.html";

// Event names: letters, digits, '-', '/', ':' and '_', not empty.
bool valid_event_name(const std::string& name);

}  // namespace kelm::shell
