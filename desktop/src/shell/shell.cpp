/*
 * Builds the main window around a WebKit view and connects it to the rest of the program. Control
 * runs from create(), which prepares the ports and parses the shortcut, to start(), which builds
 * the window, runs the setup hook and only then loads the page. Commands arrive through the page
 * bridge and go to the plugin host or the dispatcher, while events leave through the outbox, which
 * looks up the current bridge for each batch. GTK and WebKit signal handlers carry a raw pointer
 * to the Shell, so teardown has to disconnect them before the object goes away.
 */
#include "shell/shell.h"

#include <gio/gio.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "shell/asset_scheme.h"
#include "shell/global_shortcut.h"
#include "shell/notifier.h"

namespace kelm::shell {

using nlohmann::json;

namespace {

// The opener used when the process entry gives none: GIO's default handler.
class GioOpener final : public Opener {
 public:
  Status open(const std::string& url) override {
    GError* error = nullptr;
    // On failure GIO hands over an error that the caller owns, so its text is copied into the
    // message before the error is freed.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      std::string text = error != nullptr ? error->message : "unknown error";
      if (error != nullptr) g_error_free(error);
      return fail("open " + url + ": " + text);
    }
    return ok();
  }
};

// The outbox's page: the bridge of the main view, while there is one.
class ShellPageChannel final : public PageChannel {
 public:
  // Takes a lookup function, not a pointer, because the outbox exists before the bridge does and
  // outlives it once the window closes.
  explicit ShellPageChannel(std::function<PageBridge*()> bridge) : bridge_(std::move(bridge)) {}
  void deliver_batch(std::string list, std::function<void()> done) override {
    if (PageBridge* bridge = bridge_()) {
      bridge->deliver_batch(std::move(list), std::move(done));
    } else {
      // With no bridge the batch is dropped, yet `done` still runs, so a sender waiting for
      // completion is not left hanging.
      done();
    }
  }

 private:
  std::function<PageBridge*()> bridge_;
};

// A GPU the web process can render with: a DRM render node. Without one,
// WebKit composites in software GL (llvmpipe), whose layer buffers cost
// more memory than drawing the page straight into the window.
bool has_render_node() {
  // The directory handle closes itself on every return path. A missing or unreadable folder counts
  // as having no render node.
  g_autoptr(GDir) dri = g_dir_open("/dev/dri", 0, nullptr);
  if (dri == nullptr) return false;
  while (const char* name = g_dir_read_name(dri)) {
    // An entry such as "renderD128" counts, while "card0" does not, since it is a display node.
    if (g_str_has_prefix(name, "renderD")) return true;
  }
  return false;
}

bool opens_outside(const char* uri) {
  const std::string text(uri);
  return text.starts_with("https://") || text.starts_with("linear://");
}

}  // namespace

// The empty test is needed because all_of is true for an empty range. Taking each character as
// unsigned char keeps isalnum defined for bytes above 127. For example "room:a/1" passes, and
// "room a" fails on the space.
bool valid_event_name(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

// The outbox is made here, while `bridge_` is still null. Its page channel reads `bridge_` through
// `this` on each delivery, so the bridge built later is picked up without rewiring.
Shell::Shell(RunHooks hooks, ShellOptions options)
    : hooks_(std::move(hooks)), options_(std::move(options)) {
  outbox_ = PageOutbox::make(PageOutbox::Deps{
      .page = std::make_shared<ShellPageChannel>([this] { return bridge_.get(); }),
      .run_on_gui =
          [](std::chrono::milliseconds delay, std::function<void()> task) {
            run_on_gui_thread_after(delay, std::move(task));
          },
  });
}

// The object is heap-allocated before anything is wired because `app_` and its data-folder
// callback refer back to it by address, which must stay the same when the unique_ptr is returned.
Result<std::unique_ptr<Shell>> Shell::create(RunHooks hooks, ShellOptions options) {
  std::unique_ptr<Shell> shell(new Shell(std::move(hooks), std::move(options)));
  // The plugins in their order. File access and the clipboard carry no state
  // of their own: the plugin router answers them (the page's grant gives it
  // nothing of the clipboard and no file path).
  shell->notifier_ = std::make_unique<LibnotifyNotifier>("kelm");
  spdlog::debug("plugin registered: notification");
  spdlog::debug("plugin registered: fs");
  spdlog::debug("plugin registered: clipboard-manager");
  spdlog::debug("plugin registered: store");
  spdlog::debug("plugin registered: updater");
  auto shortcut = plugins::parse_shortcut(shell->options_.shortcut);
  // The parser's detailed reason goes to the log, and the caller gets only the short text, for
  // example "register cmd+u" for the default shortcut.
  if (!shortcut) {
    spdlog::error("{}", shortcut.error().message);
    return fail("register " + shell->options_.shortcut);
  }
  shell->shortcut_ = std::move(*shortcut);
  spdlog::debug("plugin registered: global-shortcut ({})", shell->options_.shortcut);
  // The opener has to be set before the App below is built, since that dereferences it.
  shell->opener_ = shell->options_.opener ? shell->options_.opener : std::make_shared<GioOpener>();
  Shell* self = shell.get();
  // The Shell itself fills the first two ports, the event sink and the main window. The data
  // folder is passed as a function because without an override it depends on the context, which
  // start() sets later.
  shell->app_ = std::make_unique<App>(App{*self, *self, *self->notifier_, *self->opener_,
                                          self->gui_, [self] { return self->app_data_dir(); }});
  return shell;
}

// Handlers are disconnected before the window is destroyed, so on_window_destroyed() does not run
// on a half-destroyed Shell. If the user already closed the window, `window_` is null and that
// block is skipped. The web context is held separately and may outlive the window, so its
// automation handler is removed on its own.
Shell::~Shell() {
  global_shortcut_.reset();
  bridge_.reset();
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  if (web_context_) g_signal_handlers_disconnect_by_data(web_context_.get(), this);
}

// An override is returned as it stands, without the identifier. Otherwise base "/data" and
// identifier "app" give "/data/app". The path is only computed here, and no folder is created.
Result<std::filesystem::path> app_data_folder(const std::filesystem::path& override_dir,
                                              const std::string& identifier) {
  if (!override_dir.empty()) return override_dir;
  const char* base = g_get_user_data_dir();
  if (base == nullptr || *base == '\0') return fail("no user data folder");
  return std::filesystem::path(base) / identifier;
}

Result<std::filesystem::path> Shell::app_data_dir() const {
  // With an override the folder is known before start(). Without one the identifier is needed, so
  // an early call fails instead of returning the bare data home.
  if (options_.data_dir.empty() && !context_) {
    return fail("the application context is not built yet");
  }
  return app_data_folder(options_.data_dir, context_ ? context_->identifier : std::string());
}

// The order matters: the context comes first because the plugins and the window read it, and the
// dispatcher is stored before the page loads, so the page's first commands find it. If the setup
// hook fails, this returns with the window built but neither shown nor loaded.
Status Shell::start(config::AppContext context) {
  context_ = std::make_unique<config::AppContext>(std::move(context));
  const std::filesystem::path install =
      options_.install_path.empty() ? plugins::running_executable() : options_.install_path;
  // The host receives raw pointers to the context, the notifier and this Shell, so all three must
  // stay alive as long as it is used.
  plugins_ = std::make_unique<plugins::PluginHost>(plugins::PluginHostDeps{
      context_.get(), this, notifier_.get(), this, [this] { return app_data_dir(); },
      g_get_home_dir() != nullptr ? std::filesystem::path(g_get_home_dir()) : "",
      std::make_shared<plugins::Updater>(context_->updater, context_->version, install)});
  build_window();
  if (hooks_.setup) {
    auto dispatcher = hooks_.setup(*app_);
    if (!dispatcher) return tl::unexpected(dispatcher.error());
    dispatcher_ = std::move(*dispatcher);
  }
  // The grab comes after the setup hook, so a key press cannot reach `on_shortcut` before setup
  // has succeeded.
  if (options_.grab_shortcut && shortcut_) {
    global_shortcut_ = std::make_unique<GlobalShortcut>(*shortcut_, [this] {
      if (hooks_.on_shortcut) hooks_.on_shortcut(*app_);
    });
    global_shortcut_->start();
  }
  webkit_web_view_load_uri(view_, kMainPageUri);
  const config::WindowConfig& config = context_->main_window();
  if (config.visible) gtk_widget_show_all(GTK_WIDGET(window_));
  if (config.focus) gtk_window_present(window_);
  return ok();
}

void Shell::end_program() {
  // The dispatcher is null when no setup hook was given or start() failed before storing one, and
  // then there is nobody to tell.
  if (dispatcher_) dispatcher_->program_ending();
}

// Creates the web context, the view, the bridge and then the window, connecting signals along the
// way. It needs `context_` to be set and loads nothing itself, so every handler is in place before
// the first page event.
void Shell::build_window() {
  const config::WindowConfig& config = context_->main_window();
  web_context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
  // One page from the program's own scheme: nothing to gain from caching
  // pages and resources the way a browser does.
  webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The scheme has to be registered on this context before start() loads the page address, which
  // uses it.
  register_asset_scheme(web_context_.get(), context_.get());
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(on_automation_started),
                     this);
  }
  content_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // The context, content manager and automation flag are construct-only properties, so they must
  // be given here and cannot be set on a finished view.
  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
      content_.get(), "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // WebDriver's screenshot of a page that does not change waits for a
  // composited frame: under automation the view keeps compositing.
  if (!options_.automation && !has_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  const char* console = std::getenv("KELM_WEB_CONSOLE");
  webkit_settings_set_enable_write_console_messages_to_stdout(
      settings, console != nullptr && std::string(console) == "1");
  if (config.transparent) {
    const GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  // The bridge is bound to this view and its content manager, and each command it receives goes to
  // handle_command() together with its reply callback.
  bridge_ = std::make_unique<PageBridge>(
      view_, content_.get(), [this](const std::string& cmd, const json& args, CommandReply reply) {
        handle_command(cmd, args, std::move(reply));
      });
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  // WebKit reports a load as committed before it reports it finished, so the outbox first hears
  // that the old document is gone and later that the new one is ready.
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK((+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     auto& outbox = *static_cast<Shell*>(self)->outbox_;
                     if (event == WEBKIT_LOAD_COMMITTED) outbox.page_replaced();
                     if (event == WEBKIT_LOAD_FINISHED) outbox.page_ready();
                   })),
                   this);
  // A page that closes itself takes the whole window with it. Destroying the window runs the
  // "destroy" handler below, which ends the event loop.
  g_signal_connect(view_, "close", G_CALLBACK((+[](WebKitWebView*, gpointer self) {
                     auto* shell = static_cast<Shell*>(self);
                     if (shell->window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(shell->window_));
                   })),
                   this);
  // Remembers the press for start_dragging(), because a window move has to name the button, screen
  // position and time that began it. Returning FALSE lets the page receive the click as well.
  g_signal_connect(view_, "button-press-event",
                   G_CALLBACK((+[](GtkWidget*, GdkEventButton* event, gpointer self) -> gboolean {
                     static_cast<Shell*>(self)->last_press_ = {
                         static_cast<int>(event->button), static_cast<int>(event->x_root),
                         static_cast<int>(event->y_root), event->time};
                     return FALSE;
                   })),
                   this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_decorated(window_, config.decorations);
  gtk_window_set_deletable(window_, config.closable);
  gtk_window_set_keep_above(window_, config.always_on_top);
  // The clear view background set above shows the desktop only if the window has an alpha channel
  // too. The visual must be chosen before the window is realized. Where the screen offers no such
  // visual, the default one stays.
  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(GTK_WIDGET(window_), visual);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  }
  const config::WindowIcon& icon = context_->default_icon;
  // The icon is used only if its bytes match its size at four bytes a pixel: 32 by 32 needs 4096.
  // The pixbuf borrows these bytes without copying or freeing them, so `context_` must keep them.
  if (icon.rgba.size() == static_cast<std::size_t>(icon.width * icon.height * 4)) {
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                 icon.height, icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(window_, pixbuf);
    g_object_unref(pixbuf);
  }
  // Adding the view takes over its floating reference. From here the window owns it, and
  // destroying the window releases it.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "focus-in-event",
                   G_CALLBACK((+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* shell = static_cast<Shell*>(self);
                     // The flag is set before the hook runs, so a hook that asks is_focused()
                     // already gets true.
                     shell->focused_ = true;
                     if (shell->hooks_.on_window_focused)
                       shell->hooks_.on_window_focused(*shell->app_);
                     return FALSE;
                   })),
                   this);
  g_signal_connect(window_, "focus-out-event",
                   G_CALLBACK((+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<Shell*>(self)->focused_ = false;
                     return FALSE;
                   })),
                   this);
  g_signal_connect(window_, "destroy", G_CALLBACK((+[](GtkWidget*, gpointer self) {
                     static_cast<Shell*>(self)->on_window_destroyed();
                   })),
                   this);
  window_alive_ = true;
}

// Clears the bridge and both pointers so that later calls, and show or focus tasks still queued,
// find null instead of a destroyed widget. The loop is ended only if one is running, as a window
// can also go away before the loop starts.
void Shell::on_window_destroyed() {
  window_alive_ = false;
  focused_ = false;
  bridge_.reset();
  window_ = nullptr;
  view_ = nullptr;
  // The last (only) window closed: the event loop ends, and so does the process.
  if (gtk_main_level() > 0) gtk_main_quit();
}

// Names starting with "plugin:" go to the plugin host and work even without a dispatcher. The
// others need the one from the setup hook, and without it the page gets an "unknown command"
// error. The reply is moved into exactly one path.
void Shell::handle_command(const std::string& cmd, const json& args, CommandReply reply) {
  if (cmd.starts_with("plugin:")) {
    plugins_->handle(cmd, args, context_->main_window().label, true, std::move(reply));
    return;
  }
  if (!dispatcher_) {
    reply(fail("unknown command: " + cmd));
    return;
  }
  dispatcher_->dispatch(cmd, args, std::move(reply));
}

// Returns true only for the program's own pages in the same window. An accepted outside link is
// handed to the opener and still returns false, so the view stays where it is. An own page asked
// for in a new window is refused and logged.
bool Shell::decide_navigation(const char* uri, bool new_window) {
  if (uri == nullptr) return false;
  if (is_asset_uri(uri) && !new_window) return true;
  if (opens_outside(uri)) {
    if (auto opened = opener_->open(uri); !opened) {
      spdlog::warn("opening a link failed: {}", opened.error().message);
    }
  } else {
    spdlog::warn("navigation refused: {}", uri);
  }
  return false;
}

gboolean Shell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self) {
  // Other decisions, such as those about responses, are left to WebKit by returning FALSE. This
  // check must come before the cast below, which is valid only for the two navigation types.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool allowed = static_cast<Shell*>(self)->decide_navigation(
      uri, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
  if (allowed) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  // TRUE tells WebKit that the decision was made here, so its default handling does not run as
  // well.
  return TRUE;
}

void Shell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                  gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->context_->product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

// Hands the driver the existing view instead of opening another. WebKit expects a view created as
// controlled by automation, which build_window() ensures with the same option that allows the
// session.
WebKitWebView* Shell::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<Shell*>(self)->view_;
}

Status Shell::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  if (!valid_event_name(event)) return fail("invalid event name: " + event);
  outbox_->send(page_message_text(event, payload));
  return ok();
}

Offer Shell::offer(const std::string& event, const nlohmann::ordered_json& payload) {
  // A bad name is answered as taken although nothing is queued. Answering kNoRoom would look like
  // a full outbox, and trying again could not help.
  if (!valid_event_name(event)) return Offer::kTaken;
  return outbox_->offer(page_message_text(event, payload));
}

// Takes a payload that is already text and passes it on with the name, skipping the JSON
// serialization that offer() does.
Offer Shell::offer_text(const std::string& event, std::string_view payload_text) {
  if (!valid_event_name(event)) return Offer::kTaken;
  return outbox_->offer(event, payload_text);
}

Status Shell::emit_latest(const std::string& event, const nlohmann::ordered_json& payload) {
  if (!valid_event_name(event)) return fail("invalid event name: " + event);
  // The event name is passed beside the finished message, so the outbox can tell which event the
  // text belongs to without parsing it.
  outbox_->send_latest(event, page_message_text(event, payload));
  return ok();
}

void Shell::on_room(std::function<void()> hook) { outbox_->set_room_hook(std::move(hook)); }

void Shell::after_sent(std::function<void()> task) { outbox_->after_sent(std::move(task)); }

// Returns ok once the task is posted, before the window is shown. The null check sits inside the
// task because the window may close before the task runs.
Status Shell::show() {
  gui_.post([this] {
    if (window_ != nullptr) gtk_widget_show_all(GTK_WIDGET(window_));
  });
  return ok();
}

Status Shell::focus() {
  gui_.post([this] {
    if (window_ != nullptr) gtk_window_present(window_);
  });
  return ok();
}

// Uses the press recorded by the view's button handler, so it should follow a real click. Before
// any press the defaults apply: button 1 at position 0, 0 with time 0.
Status Shell::start_dragging() {
  if (window_ == nullptr) return fail("no main window");
  gtk_window_begin_move_drag(window_, last_press_.button, last_press_.x_root, last_press_.y_root,
                             last_press_.time);
  return ok();
}

Status Shell::toggle_maximize() {
  if (window_ == nullptr) return fail("no main window");
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
  return ok();
}

// A closed window reports false instead of failing.
bool Shell::is_maximized() { return window_ != nullptr && gtk_window_is_maximized(window_); }

}  // namespace kelm::shell
