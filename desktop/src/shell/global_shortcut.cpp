/*
 * Grabs one key combination on a private X11 connection and turns its presses into GUI-thread
 * tasks. start() stores the connection in display_ only when every step that can refuse has
 * passed, then hands it to the thread that runs listen(). A failed start() closes the connection
 * itself, so the destructor has a thread to stop only after a successful one.
 */
#include "shell/global_shortcut.h"

#include "shell/gui_executor.h"

// Xlib defines macros such as Status; it comes after our own headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <spdlog/spdlog.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace kelm::shell {

namespace {

// Xlib reports a refused grab (BadAccess) through the process-wide error
// handler; it is swapped in only around the grab and its XSync.
std::atomic<bool> g_grab_failed{false};

int record_grab_error(Display*, XErrorEvent* event) {
  if (event->error_code == BadAccess) g_grab_failed = true;
  return 0;
}

// X matches the modifiers of a grab exactly, so Ctrl+J needs four grabs: Ctrl alone, with Lock,
// with Mod2 and with both.
constexpr unsigned kVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

}  // namespace

void prepare_x11_threads() { XInitThreads(); }

GlobalShortcut::GlobalShortcut(plugins::Shortcut shortcut, std::function<void()> on_press)
    : shortcut_(std::move(shortcut)), on_press_(std::move(on_press)) {}

GlobalShortcut::~GlobalShortcut() {
  if (thread_.joinable()) {
    // The stop is requested before the write so that the woken thread sees it. The join must come
    // before the display and the descriptor are closed, since listen() uses both.
    thread_.request_stop();
    const std::uint64_t one = 1;
    if (::write(wake_fd_, &one, sizeof one) < 0) {
      // The thread also wakes on its poll time-out.
    }
    thread_.join();
  }
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

bool GlobalShortcut::start() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    spdlog::warn("global shortcut: no X11 display; the jump shortcut is inactive");
    return false;
  }
  const KeySym keysym = XStringToKeysym(shortcut_.key.c_str());
  const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
  if (keycode == 0) {
    spdlog::warn("global shortcut: key {} is not on this keyboard", shortcut_.key);
    XCloseDisplay(display);
    return false;
  }
  unsigned modifiers = 0;
  if (shortcut_.super) modifiers |= Mod4Mask;
  if (shortcut_.ctrl) modifiers |= ControlMask;
  if (shortcut_.alt) modifiers |= Mod1Mask;
  if (shortcut_.shift) modifiers |= ShiftMask;
  const Window root = DefaultRootWindow(display);
  // Brings in the errors of earlier requests first, so that they are not taken for a refused grab.
  XSync(display, False);
  g_grab_failed = false;
  XErrorHandler previous = XSetErrorHandler(record_grab_error);
  for (unsigned variant : kVariants) {
    XGrabKey(display, keycode, modifiers | variant, root, False, GrabModeAsync, GrabModeAsync);
  }
  // Grabs are buffered and refused asynchronously; this waits for the server's answers while
  // record_grab_error is still installed.
  XSync(display, False);
  XSetErrorHandler(previous);
  // One refused variant fails the whole start; closing the connection releases the variants that
  // were granted.
  if (g_grab_failed) {
    spdlog::warn("global shortcut: another program holds the key; the jump shortcut is inactive");
    XCloseDisplay(display);
    return false;
  }
  XSelectInput(display, root, KeyPressMask | KeyReleaseMask);
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(display, True, &detectable);
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) {
    spdlog::warn("global shortcut: eventfd failed; the jump shortcut is inactive");
    XCloseDisplay(display);
    return false;
  }
  display_ = display;
  thread_ = std::jthread([this](std::stop_token stop) { listen(stop); });
  return true;
}

void GlobalShortcut::listen(std::stop_token stop) {
  auto* display = static_cast<Display*>(display_);
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  while (!stop.stop_requested()) {
    // Events that Xlib has already read into its queue no longer make the socket readable, so the
    // queue is emptied before each poll.
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == KeyPress) run_on_gui_thread(on_press_);
    }
    // wake_fd_ is written only to stop the thread, so it is never read; without it a stop could
    // take up to the 1000 ms time-out.
    if (::poll(fds, 2, 1000) < 0 && errno != EINTR) break;
    if (fds[0].revents & (POLLHUP | POLLERR)) break;
  }
}

}  // namespace kelm::shell
