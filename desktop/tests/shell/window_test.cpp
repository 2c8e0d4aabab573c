// The real main window under Xvfb: the embedded page over the kelm scheme, the
// page bridge in both directions, plugin commands with their permission check,
// navigation refusal and the global shortcut.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "config/app_context.h"
#include "scoped_env.h"
#include "shell/shell.h"
#include "shell_api/json_text.h"
#include "window_fixture.h"

namespace kelm::shell {
namespace {

using kelm::testing::run_js;
using kelm::testing::spin_until;
using nlohmann::json;

// Keeps the addresses the shell wants opened outside instead of opening them. The lock covers both
// methods, and urls() returns a copy, so a test can poll while another thread adds an address.
class RecordingOpener final : public Opener {
 public:
  Status open(const std::string& url) override {
    std::lock_guard lock(mu_);
    urls_.push_back(url);
    return ok();
  }
  std::vector<std::string> urls() {
    std::lock_guard lock(mu_);
    return urls_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> urls_;
};

// "echo" answers at once with its arguments, "later" from another thread,
// "silent" drops its reply without calling it, "written" answers the JSON
// text of the numbers 0 to count - 1 as written text; anything else is unknown.
class FakeDispatcher final : public CommandDispatcher {
 public:
  void dispatch(const std::string& name, const json& args, CommandReply reply) override {
    if (name == "echo") {
      reply(args);
    } else if (name == "later") {
      // The reply moves into the thread, so dispatch returns before it is answered and the answer
      // comes from a thread other than the caller's.
      workers_.emplace_back([reply = std::move(reply)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reply(json("done later"));
      });
    } else if (name == "silent") {
      // The reply goes out of scope unanswered.
    } else if (name == "written") {
      // Built by hand so that the reply carries ready JSON text rather than a parsed array: a
      // count of 3 gives "[0,1,2]", and a missing count gives "[]".
      std::string text = "[";
      for (int i = 0; i < args.value("count", 0); ++i)
        text += (i > 0 ? "," : "") + std::to_string(i);
      reply(json_text_value(text + "]"));
    } else {
      reply(fail("unknown command: " + name));
    }
  }
  // A jthread joins when it is destroyed, so the dispatcher cannot go away while a "later" reply
  // is still being made.
  std::vector<std::jthread> workers_;
};

// Starts a fresh shell on the test page for each test and returns from SetUp only when the page's
// script has run. A derived fixture must set the environment or grab_shortcut_ before it calls
// this SetUp, since both are read there. shell_ is declared last and so destroyed first, before
// the files, opener and dispatcher it was given.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    files_ = std::make_unique<kelm::testing::CompressedFiles>(
        std::vector<std::pair<std::string, std::string>>{
            {"/index.html", kelm::testing::kTestPage},
            {"/assets/index-test0000.js", kelm::testing::kTestScript}});
    // files_ stays a member because the table handed over here is only a span over its entries.
    auto context = config::build_app_context(files_->files());
    ASSERT_TRUE(context) << context.error().message;
    ShellOptions options;
    options.opener = opener_;
    options.grab_shortcut = grab_shortcut_;
    // Not the program's own "cmd+u": the program's smoke test may hold that
    // key on the same display at the same time.
    options.shortcut = "ctrl+alt+shift+j";
    options.data_dir = data_.path();
    options.install_path = data_ / "installed";
    RunHooks hooks;
    // Records whether the window already exists when the hook runs; the first test checks this,
    // and that the hook ran exactly once.
    hooks.setup = [this](App& app) -> Result<std::shared_ptr<CommandDispatcher>> {
      ++setup_calls_;
      setup_saw_window_ = app.window.exists();
      return std::static_pointer_cast<CommandDispatcher>(dispatcher_);
    };
    // Counts the press and also emits an event, so a test can check the key and the way to the
    // page separately.
    hooks.on_shortcut = [this](App& app) {
      ++shortcut_presses_;
      (void)app.events.emit("kelm://jump-waiting", nullptr);
    };
    auto shell = Shell::create(std::move(hooks), std::move(options));
    ASSERT_TRUE(shell) << shell.error().message;
    shell_ = std::move(*shell);
    ASSERT_TRUE(shell_->start(std::move(*context)));
    // The loading check comes first, so no script is run in a page that is still loading. A
    // finished load alone is not enough: __ready shows that the module script ran to its end.
    ASSERT_TRUE(spin_until([&] {
      return !webkit_web_view_is_loading(shell_->web_view()) &&
             run_js(shell_->web_view(), "return window.__ready === true") == "true";
    })) << "the page did not load";
  }

  void TearDown() override {
    shell_.reset();
    // Each call handles what is ready without blocking and returns false once nothing is left, so
    // work still queued by the closed shell does not run into the next test.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  WebKitWebView* view() { return shell_->web_view(); }
  std::string js(const std::string& body) { return run_js(view(), body); }

  bool grab_shortcut_ = false;
  kelm::testing::TempDir data_;
  std::unique_ptr<kelm::testing::CompressedFiles> files_;
  std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();
  std::shared_ptr<FakeDispatcher> dispatcher_ = std::make_shared<FakeDispatcher>();
  std::unique_ptr<Shell> shell_;
  int setup_calls_ = 0;
  bool setup_saw_window_ = false;
  std::atomic<int> shortcut_presses_{0};
};

TEST_F(MainWindowTest, OpensTheMainWindowFromTheConfiguration) {
  EXPECT_EQ(setup_calls_, 1);
  EXPECT_TRUE(setup_saw_window_);
  EXPECT_STREQ(gtk_window_get_title(shell_->window()), "kelm");
  int width = 0;
  int height = 0;
  // Reads the size that was asked for, not the one on screen, which a window manager may change.
  gtk_window_get_default_size(shell_->window(), &width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 820);
  EXPECT_STREQ(webkit_web_view_get_uri(view()), "kelm://localhost/index.html");
  // run_js returns JSON text, so a string result carries its own quotes.
  EXPECT_EQ(js("return document.title"), "\"kelm\"");
  // The scheme is a secure context: WebCrypto is there.
  EXPECT_EQ(js("return typeof crypto.subtle"), "\"object\"");
}

TEST_F(MainWindowTest, ServesScriptsWithTheirTypeAndFallsBackToThePage) {
  EXPECT_EQ(js("const r = await fetch('/assets/index-test0000.js'); "
               "return r.headers.get('content-type')"),
            "\"text/javascript\"");
  // An unknown path answers 200 with the page itself, not 404. The script's name appears in
  // kTestPage's markup, so finding it in the body shows which file was served.
  EXPECT_EQ(js("const r = await fetch('/no/such/file'); const t = await r.text(); "
               "return [r.status, t.includes('index-test0000.js')]"),
            "[200,true]");
}

TEST_F(MainWindowTest, CommandsGetOneReplyEach) {
  struct Row {
    std::string body;
    json expected;
  };
  // The rows cover the ways a command can end: answered at once, without arguments (which arrive
  // as an empty object), from another thread, unknown, dropped unanswered, and not a command at
  // all. Failures come back as ok: false in a resolved promise, so `await` does not throw.
  const Row rows[] = {
      {"return await call('echo', {a: 1, b: 'x'})",
       {{"ok", true}, {"value", {{"a", 1}, {"b", "x"}}}}},
      {"return await call('echo')", {{"ok", true}, {"value", json::object()}}},
      {"return await call('later', {})", {{"ok", true}, {"value", "done later"}}},
      {"return await call('nope', {})", {{"ok", false}, {"error", "unknown command: nope"}}},
      {"return await call('silent', {})",
       {{"ok", false}, {"error", "command silent gave no answer"}}},
      {"return await window.webkit.messageHandlers.kelm.postMessage(42)",
       {{"ok", false}, {"error", "malformed command: expected {cmd, args}"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    // Parsing without exceptions turns a non-JSON result such as "error: time-out" into a
    // discarded value, so the row fails its comparison and the remaining rows still run.
    EXPECT_EQ(json::parse(js(row.body), nullptr, false), row.expected);
  }
}

TEST_F(MainWindowTest, WrittenRepliesArriveAsValuesAndLongRepliesAsTheirText) {
  const std::string body =
      "const reply = await call('written', {count: COUNT});"
      "const envelope = typeof reply === 'string' ? JSON.parse(reply) : reply;"
      "return {text: typeof reply === 'string', ok: envelope.ok, length: envelope.value.length,"
      " last: envelope.value.at(-1)};";
  struct Row {
    int count;
    bool as_text;
  };
  // 20,000 numbers are well over the 64 KiB from which a reply goes as text.
  for (const Row row : {Row{3, false}, Row{20000, true}}) {
    SCOPED_TRACE(row.count);
    std::string script = body;
    // The search is case-sensitive, so it skips the key "count" and replaces only the five-letter
    // placeholder.
    script.replace(script.find("COUNT"), 5, std::to_string(row.count));
    EXPECT_EQ(
        json::parse(js(script), nullptr, false),
        (json{
            {"text", row.as_text}, {"ok", true}, {"length", row.count}, {"last", row.count - 1}}));
  }
}

TEST_F(MainWindowTest, PluginCommandsAreCheckedAndTheStoreSavesOnSet) {
  const json loaded = json::parse(js("return await call('plugin:store|load', {path: 'ui.json'})"));
  ASSERT_EQ(loaded["ok"], true) << loaded;
  // The id from load names the opened store in the set and get calls that follow.
  const int rid = loaded["value"];
  EXPECT_EQ(json::parse(js("return await call('plugin:store|set', {rid: " + std::to_string(rid) +
                           ", key: 'activeViewId', value: 'all'})")),
            (json{{"ok", true}, {"value", nullptr}}));
  // get answers a pair, here ["all", true], not the bare value.
  EXPECT_EQ(json::parse(js("return await call('plugin:store|get', {rid: " + std::to_string(rid) +
                           ", key: 'activeViewId'})")),
            (json{{"ok", true}, {"value", {"all", true}}}));
  // No save command was sent, so the value can be in the file only because set led to the write.
  std::ifstream file(data_ / "ui.json");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(json::parse(text.str(), nullptr, false), (json{{"activeViewId", "all"}}));

  EXPECT_EQ(
      json::parse(js("return await call('plugin:store|load', {path: '../outside.json'})"))["ok"],
      false);
  // The exact error text matters: had one of these reached FakeDispatcher, the answer would have
  // been "unknown command: ..." instead.
  for (const char* refused :
       {"plugin:clipboard-manager|read_text", "plugin:global-shortcut|register",
        "plugin:fs|write_file", "plugin:window|close"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(json::parse(js(std::string("return await call('") + refused + "', {})")),
              (json{{"ok", false},
                    {"error", std::string("Command ") + refused + " not allowed by ACL"}}));
  }
  const json home =
      json::parse(js("return await call('plugin:path|resolve_directory', {directory: 'home'})"));
  // Only success is checked, since the directory itself depends on the machine.
  EXPECT_EQ(home["ok"], true) << home;
}

TEST_F(MainWindowTest, EventsReachThePageAsData) {
  // A payload that would break out of a script if it were spliced into one.
  const json payload = {{"seq", 7}, {"text", "'); window.__pwned = true; ('\"</script>"}};
  ASSERT_TRUE(shell_->emit("kelm://snapshot", payload));
  // emit returns before the page has the message; it arrives while the loop turns.
  ASSERT_TRUE(spin_until([&] { return js("return window.__got.length") == "1"; }));
  EXPECT_EQ(json::parse(js("return window.__got[0]")),
            (json{{"event", "kelm://snapshot"}, {"payload", payload}}));
  // Together with the equal payload above, this shows that the text arrived unchanged and that no
  // part of it ran as script.
  EXPECT_EQ(js("return window.__pwned === undefined"), "true");
  EXPECT_FALSE(shell_->emit("bad name!", nullptr));
}

// A flood from another thread reaches the page whole, in the order sent, in
// a few calls of many messages; the snapshots sent meanwhile come coalesced,
// the latest last.
TEST_F(MainWindowTest, EventsReachThePageInBatchesInTheOrderSent) {
  constexpr int kEvents = 3000;
  std::thread flood([&] {
    for (int i = 0; i < kEvents; ++i) {
      (void)shell_->emit("kelm://stream-event", {{"seq", i}});
      (void)shell_->emit_latest("kelm://snapshot", {{"seq", i}});
    }
  });
  // The GUI thread blocks here and does not turn its loop, so emit and emit_latest must queue
  // without waiting for it, or this join would never return.
  flood.join();
  ASSERT_TRUE(spin_until([&] {
    return js("return window.__got.filter((m) => m.event === 'kelm://stream-event').length") ==
               std::to_string(kEvents) &&
           js("return window.__got.at(-1).payload.seq") == std::to_string(kEvents - 1);
  }));
  const json got = json::parse(js("return window.__got"));
  int next = 0;
  int last_snapshot = -1;
  for (const auto& message : got) {
    if (message["event"] == "kelm://stream-event") {
      // Stream events must run 0, 1, 2 and so on without a gap or a repeat. Snapshots may skip
      // numbers but must rise strictly, which the branch below checks.
      ASSERT_EQ(message["payload"]["seq"], next++);
    } else {
      ASSERT_EQ(message["event"], "kelm://snapshot");
      EXPECT_GT(message["payload"]["seq"].get<int>(), last_snapshot);
      last_snapshot = message["payload"]["seq"].get<int>();
    }
  }
  EXPECT_EQ(last_snapshot, kEvents - 1);
  // What remains after the 3000 stream events are the snapshots: 3005 messages in all would mean 5
  // of the 3000 sent got through.
  EXPECT_LT(got.size() - kEvents, 100u) << "snapshots are coalesced";
  EXPECT_LT(std::stoi(js("return window.__calls")), 100) << "one call carries many messages";
}

TEST_F(MainWindowTest, NavigationAwayIsRefusedAndLinksGoToTheOpener) {
  // Each script finishes before the next one starts, which fixes the order in which the addresses
  // are expected.
  js("location.href = 'https://linear.app/team/issue/DRAVO-1'; return 0");
  js("location.href = 'linear://team/issue/DRAVO-2'; return 0");
  js("location.href = 'http://127.0.0.1:1/'; return 0");
  ASSERT_TRUE(spin_until([&] { return opener_->urls().size() == 2; }))
      << ::testing::PrintToString(opener_->urls());
  // The condition is never true, so this simply turns the loop for 200 ms. It gives the loopback
  // address time to show up as a third entry, which the exact comparison below would then catch.
  spin_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(opener_->urls(), (std::vector<std::string>{"https://linear.app/team/issue/DRAVO-1",
                                                       "linear://team/issue/DRAVO-2"}));
  EXPECT_STREQ(webkit_web_view_get_uri(view()), "kelm://localhost/index.html");
  EXPECT_EQ(js("return window.__ready === true"), "true");
}

// The page's settings are read from the environment when the context is built.
class PageSettingsWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {
    env_.set(config::kSignInBaseUrlVariable, "http://127.0.0.1:4321/");
    // Quotes and a closing script tag would break a value pasted into markup or script; the test
    // expects the mark back character for character.
    env_.set(config::kSignInMarkVariable, "T'\"</script>");
    MainWindowTest::SetUp();
  }
  kelm::testing::ScopedEnv env_;
};

TEST_F(PageSettingsWindowTest, ThePageReadsItsSettingsFromItsOwnScheme) {
  // no-store makes the fetch bypass the HTTP cache. The test sets no variable for the client id,
  // so the default is expected there.
  EXPECT_EQ(json::parse(js("const r = await fetch('/settings.json', {cache: 'no-store'}); "
                           "return [r.status, r.headers.get('content-type'), await r.json()]")),
            json::array({200,
                         "application/json",
                         {{"SIGN_IN_BASE_URL", "http://127.0.0.1:4321/"},
                          {"SIGN_IN_CLIENT_ID", config::kDefaultSignInClientId},
                          {"SIGN_IN_MARK", "T'\"</script>"}}}));
  EXPECT_EQ(js("return window.isSecureContext"), "true");
}

class ShortcutTest : public MainWindowTest {
 protected:
  void SetUp() override {
    // Must come before the base SetUp, which copies the flag into the shell's options.
    grab_shortcut_ = true;
    MainWindowTest::SetUp();
  }
};

TEST_F(ShortcutTest, TheGlobalKeyMakesThePageReceiveTheJumpEvent) {
  if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool missing";
  // Let the listener thread's grab land before the key is sent.
  spin_until([] { return false; }, std::chrono::milliseconds(300));
  // std::system returns only after xdotool has ended, and the loop does not turn meanwhile; the
  // two waits below turn it, first until the hook has run and then until the page has the event.
  ASSERT_EQ(std::system("xdotool key ctrl+alt+shift+j"), 0);
  ASSERT_TRUE(spin_until([&] { return shortcut_presses_.load() >= 1; }));
  ASSERT_TRUE(spin_until([&] { return js("return window.__got.length") == "1"; }));
  EXPECT_EQ(json::parse(js("return window.__got[0]")),
            (json{{"event", "kelm://jump-waiting"}, {"payload", nullptr}}));
  // Checked after the page has its event, because the wait above accepts one or more presses and
  // would not notice a second count.
  EXPECT_EQ(shortcut_presses_.load(), 1) << "the key release must not count";
}

}  // namespace
}  // namespace kelm::shell
