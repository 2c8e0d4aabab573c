// Desktop notifications go out over D-Bus with the body as plain text: a
// stand-in notification server on the test session's bus records them.
#include "shell/notifier.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "window_fixture.h"

namespace kelm::shell {
namespace {

// GDBus checks incoming calls against this description before on_call runs, so the argument types
// of Notify here must agree with the format string that unpacks them there.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

struct Received {
  std::string app;
  std::string summary;
  std::string body;
};

// Runs on a bus connection and a thread of its own: libnotify's calls are
// synchronous, so a server on the caller's connection would never answer.
class FakeNotificationServer {
 public:
  // The thread starts before this body runs, which works because thread_ is declared last and the
  // members it uses already exist. The wait ends once the name is owned or refused. After 30
  // seconds without an answer the state is still kStarting, and owned() returns false.
  FakeNotificationServer() : thread_([this] { serve(); }) {
    std::unique_lock lock(mu_);
    ready_.wait_for(lock, std::chrono::seconds(30), [this] { return state_ != kStarting; });
  }
  ~FakeNotificationServer() {
    // An idle source on the server's own context: it quits the loop once the
    // loop runs, however late that is.
    GMainContext* context = nullptr;
    {
      std::unique_lock lock(mu_);
      // This wait has no time limit: the constructor may have given up before serve() got as far
      // as creating the loop, and there is nothing to quit until then.
      ready_.wait(lock, [this] { return loop_ != nullptr; });
      context = g_main_loop_get_context(loop_);
    }
    g_main_context_invoke(
        context,
        [](gpointer self) -> gboolean {
          g_main_loop_quit(static_cast<FakeNotificationServer*>(self)->loop_);
          return G_SOURCE_REMOVE;
        },
        this);
    // The join keeps this object alive until the quit callback and the clean-up in serve() are
    // done with it.
    thread_.join();
  }

  bool owned() {
    std::lock_guard lock(mu_);
    return state_ == kOwned;
  }
  std::vector<Received> received() {
    // Returns a copy, so a test can read the list while the server thread adds to it.
    std::lock_guard lock(mu_);
    return received_;
  }

 private:
  enum State { kStarting, kOwned, kFailed };

  void serve() {
    GMainContext* context = g_main_context_new();
    // GDBus delivers callbacks to the context that is the thread's default at registration time.
    // Pushed any later, this context would miss them, and the loop below would have nothing to
    // serve.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusConnection* connection =
        address == nullptr
            ? nullptr
            : g_dbus_connection_new_for_address_sync(
                  address,
                  static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                  nullptr, nullptr, &error);
    g_free(address);
    if (error != nullptr) g_error_free(error);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    guint registration = 0;
    guint owner = 0;
    // The object is registered before the name is requested, so a client that finds the name also
    // finds the object. Both name callbacks run from the main loop, so the state leaves kStarting
    // only after g_main_loop_run() has begun.
    if (connection != nullptr) {
      registration =
          g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                            info->interfaces[0], &vtable, this, nullptr, nullptr);
      owner = g_bus_own_name_on_connection(
          connection, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_REPLACE,
          [](GDBusConnection*, const char*, gpointer self) {
            static_cast<FakeNotificationServer*>(self)->set_state(kOwned);
          },
          [](GDBusConnection*, const char*, gpointer self) {
            static_cast<FakeNotificationServer*>(self)->set_state(kFailed);
          },
          this, nullptr);
    } else {
      // Reported at once, so the constructor does not sit out its 30 seconds. The loop is still
      // created and run, because the destructor waits for it and quits it.
      set_state(kFailed);
    }
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    {
      std::lock_guard lock(mu_);
      loop_ = loop;
    }
    ready_.notify_all();
    g_main_loop_run(loop);
    // The name and the object are given up while the connection still exists, and the context is
    // popped on the thread that pushed it before its last reference goes.
    if (owner != 0) g_bus_unown_name(owner);
    if (registration != 0) g_dbus_connection_unregister_object(connection, registration);
    if (connection != nullptr) g_object_unref(connection);
    g_dbus_node_info_unref(info);
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  void set_state(State state) {
    std::lock_guard lock(mu_);
    // The first answer ends kStarting. After that only a failure counts: losing an owned name
    // turns kOwned into kFailed, but a late kOwned cannot undo a failure.
    if (state_ == kStarting || state == kFailed) state_ = state;
    ready_.notify_all();
  }

  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeNotificationServer*>(data);
    const std::string name(method);
    if (name == "Notify") {
      const char* app = nullptr;
      const char* summary = nullptr;
      const char* body = nullptr;
      // "&s" lends pointers into the message without copying, and a null pointer skips a value.
      // The strings are therefore copied into received_ before the call returns.
      g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, nullptr, nullptr, &summary, &body,
                    nullptr, nullptr, nullptr);
      {
        std::lock_guard lock(self->mu_);
        self->received_.push_back({app, summary, body});
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    } else if (name == "GetCapabilities") {
      // With "body-markup" announced, a client has to treat the body as markup, so plain text must
      // arrive escaped. "^as" needs the closing null to find the end of the list.
      const char* caps[] = {"body", "body-markup", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(ssss)", "fake", "kelm", "1", "1.2"));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  std::mutex mu_;
  std::condition_variable ready_;
  State state_ = kStarting;         // guarded by mu_
  bool stop_ = false;               // guarded by mu_
  GMainLoop* loop_ = nullptr;       // guarded by mu_
  std::vector<Received> received_;  // guarded by mu_
  std::thread thread_;
};

TEST(Notifier, SendsTitleAndPlainTextBody) {
  FakeNotificationServer server;
  ASSERT_TRUE(server.owned()) << "could not own org.freedesktop.Notifications";
  LibnotifyNotifier notifier("kelm");
  ASSERT_TRUE(notifier.notify("kelm: ждёт решения", "<b>s-1</b> & <a href='x'>Bash</a>"));
  // The server stores the message before it replies, and spin_until() covers any remaining delay
  // between the two threads.
  ASSERT_TRUE(kelm::testing::spin_until([&] { return !server.received().empty(); }));
  const Received note = server.received()[0];
  EXPECT_EQ(note.app, "kelm");
  EXPECT_EQ(note.summary, "kelm: ждёт решения");
  // Each special character is escaped exactly once: "<b>" becomes "&lt;b&gt;", the lone "&"
  // becomes "&amp;" and each quote becomes "&apos;". The title arrives as it was given.
  EXPECT_EQ(note.body, "&lt;b&gt;s-1&lt;/b&gt; &amp; &lt;a href=&apos;x&apos;&gt;Bash&lt;/a&gt;");
}

}  // namespace
}  // namespace kelm::shell
