// The real program under Xvfb and D-Bus, driven by WebKitWebDriver: the window
// opens on the embedded page, a plugin command makes a round trip, Super+U
// makes the page receive "kelm://jump-waiting", an application command answers
// through the real start-up, a "kelm://snapshot" arrives, and a screenshot is kept in
// the build folder (test-artifacts/kelm-window.png).
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "temp_dir.h"
#include "webdriver_fixture.h"

namespace kelm {
namespace {

using nlohmann::json;

constexpr const char* kProgram = KELM_BINARY_DIR "/desktop/kelm";

// Polls a script until it returns `expected` or the time-out passes.
bool wait_for(testing::WebDriverProcess& driver, const std::string& session,
              const std::string& script, const json& expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    auto value = driver.request("POST", "/session/" + session + "/execute/sync",
                                {{"script", script}, {"args", json::array()}});
    if (value && *value == expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(Program, OpensThePageRoundTripsAPluginCommandAndJumpsOnSuperU) {
  if (std::system("command -v WebKitWebDriver >/dev/null && command -v xdotool >/dev/null") != 0) {
    GTEST_SKIP() << "WebKitWebDriver or xdotool missing";
  }
  ASSERT_TRUE(std::filesystem::exists(kProgram)) << kProgram;
  testing::TempDir data;
  // A sign-in that finds tokens in the session's keyring goes to a closed
  // loopback port, never to the real account service.
  testing::WebDriverProcess driver({"XDG_DATA_HOME=" + data.path().string(),
                                    "ASAN_OPTIONS=detect_leaks=0",
                                    "KELM_SIGN_IN_BASE_URL=http://127.0.0.1:9"});
  ASSERT_TRUE(driver.started());
  auto created = driver.request(
      "POST", "/session",
      {{"capabilities",
        {{"alwaysMatch",
          {{"webkitgtk:browserOptions", {{"binary", kProgram}, {"args", {"--automation"}}}}}}}}},
      90);
  ASSERT_TRUE(created) << created.error().message;
  const std::string session = (*created)["sessionId"];

  EXPECT_TRUE(wait_for(driver, session, "return document.readyState", "complete"));
  auto url = driver.request("GET", "/session/" + session + "/url");
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, "kelm://localhost/index.html");

  auto stored =
      driver.request("POST", "/session/" + session + "/execute/async",
                     {{"script",
                       "const done = arguments[arguments.length - 1];"
                       "window.webkit.messageHandlers.kelm.postMessage({cmd: 'plugin:store|load',"
                       " args: {path: 'ui.json'}}).then((r) => done(r), (e) => done(String(e)));"},
                      {"args", json::array()}});
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ((*stored)["ok"], true) << *stored;

  // Record what the backend delivers, in front of the page's own receiver.
  auto hooked =
      driver.request("POST", "/session/" + session + "/execute/sync",
                     {{"script",
                       "window.__seen = [];"
                       "const page = window.__kelmIpc;"
                       "const seen = (m) =>"
                       "  window.__seen.push(typeof m === 'string' ? JSON.parse(m) : m);"
                       "window.__kelmIpc = {"
                       "  deliver(m) { seen(m); if (page) page.deliver(m); },"
                       "  deliverBatch(list) {"
                       "    (typeof list === 'string' ? JSON.parse(list) : list).forEach(seen);"
                       "    if (page) page.deliverBatch(list); } };"
                       "return true;"},
                      {"args", json::array()}});
  ASSERT_TRUE(hooked) << hooked.error().message;
  // An application command through the real start-up: the core version, then
  // a method session whose agent cannot start here, which moves the engine and
  // so brings a "kelm://snapshot" to the page.
  auto version =
      driver.request("POST", "/session/" + session + "/execute/async",
                     {{"script",
                       "const done = arguments[arguments.length - 1];"
                       "window.webkit.messageHandlers.kelm.postMessage({cmd: 'core_version', args: {}})"
                       ".then((r) => done(r), (e) => done(String(e)));"},
                      {"args", json::array()}});
  ASSERT_TRUE(version) << version.error().message;
  EXPECT_EQ(*version, (json{{"ok", true}, {"value", "0.0.0"}}));
  auto started =
      driver.request("POST", "/session/" + session + "/execute/async",
                     {{"script",
                       "const done = arguments[arguments.length - 1];"
                       "window.webkit.messageHandlers.kelm.postMessage({cmd: 'start_method_session',"
                       " args: {method: 'triage', target: 'DRAVO-1'}})"
                       ".then((r) => done(r), (e) => done(String(e)));"},
                      {"args", json::array()}});
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ((*started)["ok"], true) << *started;
  EXPECT_TRUE(wait_for(driver, session,
                       "return window.__seen.some((m) => m.event === 'kelm://snapshot'"
                       " && m.payload.sessions.length === 1)",
                       true));

  ASSERT_EQ(std::system("xdotool key super+u"), 0);
  EXPECT_TRUE(wait_for(driver, session,
                       "return window.__seen.some((m) => m.event === 'kelm://jump-waiting'"
                       " && m.payload === null)",
                       true));

  auto shot = driver.request("GET", "/session/" + session + "/screenshot");
  ASSERT_TRUE(shot) << shot.error().message;
  const std::string base64 = *shot;
  std::vector<unsigned char> png(base64.size());
  std::size_t length = 0;
  ASSERT_EQ(sodium_base642bin(png.data(), png.size(), base64.data(), base64.size(), nullptr,
                              &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  const std::filesystem::path artifacts = KELM_BINARY_DIR "/test-artifacts";
  std::filesystem::create_directories(artifacts);
  std::ofstream(artifacts / "kelm-window.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(length));
  EXPECT_GT(length, 1000u);

  EXPECT_TRUE(driver.request("DELETE", "/session/" + session));
}

}  // namespace
}  // namespace kelm
