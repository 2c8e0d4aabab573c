#pragma once
// The global shortcut on X11: XGrabKey on the root window (with the Lock and
// NumLock variants, so the key works whatever their state) on a connection and
// a listener thread of its own. Each key press posts `on_press` to the GUI
// thread; releases are ignored. Without X11, or when another program holds the
// key, start() logs a warning and the shortcut stays inactive.
//
// Construct and destroy on the GUI thread; the destructor stops the thread.
#include <functional>
#include <thread>

#include "plugins/shortcut.h"

namespace kelm::shell {

// Makes Xlib safe for connections used on more than one thread; call before
// GTK opens its display.
void prepare_x11_threads();

class GlobalShortcut {
 public:
  GlobalShortcut(plugins::Shortcut shortcut, std::function<void()> on_press);
  ~GlobalShortcut();
  GlobalShortcut(const GlobalShortcut&) = delete;
  GlobalShortcut& operator=(const GlobalShortcut&) = delete;

  // Grabs the key and starts listening. Returns false (after a warning) when
  // the key cannot be grabbed.
  bool start();

 private:
  void listen(std::stop_token stop);

  plugins::Shortcut shortcut_;
  std::function<void()> on_press_;
  void* display_ = nullptr;  // Display*, used by the listener thread only after start
  int wake_fd_ = -1;
  std::jthread thread_;
};

}  // namespace kelm::shell
