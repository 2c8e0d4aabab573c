/*
 * Drives the plugin host as a page does, by command name and JSON arguments, with fakes for the
 * events, notifications, window and downloads. call() sends one command and waits for its reply;
 * the tests then check that reply, what FakePorts recorded and the files in the temporary folder.
 * Store and updater commands work on a `rid` that an earlier load or check returned, so those
 * calls have to come first.
 */
#include "plugins/plugin_host.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "config/app_context.h"
#include "signing_fixture.h"

namespace kelm::plugins {
namespace {

using nlohmann::json;

// One object stands in for three ports, so the host is given its address three times.
struct FakePorts final : shell::EventSink, shell::Notifier, WindowControl {
  Status emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    // Updater events may come from a worker thread, so tests also take this lock to read `events`.
    std::lock_guard lock(mu);
    // Going through text turns the ordered JSON into the plain type the tests compare, where key
    // order doesn't matter.
    events.push_back({event, json::parse(payload.dump())});
    return ok();
  }
  Status notify(const std::string& title, const std::string& body) override {
    notes.push_back(title + "|" + body);
    return ok();
  }
  Status start_dragging() override {
    ++drags;
    return ok();
  }
  Status toggle_maximize() override {
    maximized = !maximized;
    return ok();
  }
  bool is_maximized() override { return maximized; }

  std::mutex mu;
  std::vector<std::pair<std::string, json>> events;
  std::vector<std::string> notes;
  int drags = 0;
  bool maximized = false;
};

class PluginHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto context = config::build_app_context();
    ASSERT_TRUE(context) << context.error().message;
    context_ = std::make_unique<config::AppContext>(std::move(*context));
    // The offered version 0.10.2 is above the running 0.10.1, and the file is signed with the key
    // whose public half goes into the updater's config below, so the update is both on offer and
    // valid.
    const std::string file = "program 0.10.2";
    const std::string manifest = json{{"version", "0.10.2"},
                                      {"url", "https://u/kelm"},
                                      {"signature", keys_.sign(file, "version:0.10.2")}}
                                     .dump();
    // Captures copies, because the updater calls this after SetUp() has returned.
    auto get = [manifest, file](const std::string& url,
                                const FetchProgress& progress) -> Result<std::string> {
      // Any URL but the manifest's answers with the program file. The body is reported as one
      // chunk, so a download gives one start and one progress call.
      const std::string body = url == "https://u/latest.json" ? manifest : file;
      if (progress.started) progress.started(body.size());
      if (progress.chunk) progress.chunk(body.size());
      return body;
    };
    // The store folder and the file to be updated both lie in dir_, where tests can read the
    // results.
    host_ = std::make_unique<PluginHost>(PluginHostDeps{
        context_.get(), &ports_, &ports_, &ports_,
        [this] { return Result<std::filesystem::path>(dir_.path()); }, "/home/operator",
        std::make_shared<Updater>(
            config::UpdaterConfig{{"https://u/latest.json"}, keys_.public_key()}, "0.10.1",
            dir_ / "kelm", get)});
  }

  // Calls and waits for the one reply (which may come from a worker thread).
  shell::CommandResult call(const std::string& name, const json& args) {
    std::promise<shell::CommandResult> answer;
    int replies = 0;
    host_->handle(name, args, "main", true, [&](shell::CommandResult result) {
      // Counted before the promise is set, so the waiting thread is sure to see it once the future
      // is ready.
      ++replies;
      answer.set_value(std::move(result));
    });
    auto future = answer.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto result = future.get();
    EXPECT_EQ(replies, 1);
    return result;
  }

  kelm::testing::TempDir dir_;
  kelm::testing::MinisignKeys keys_;
  FakePorts ports_;
  std::unique_ptr<config::AppContext> context_;
  // Declared last and so destroyed first, while the ports, context and folder it points to still
  // exist.
  std::unique_ptr<PluginHost> host_;
};

TEST_F(PluginHostTest, StoreKeepsOneResourcePerFileAndAnswersAsThePageExpects) {
  auto rid = call("plugin:store|load", {{"path", "ui.json"}});
  ASSERT_TRUE(rid) << rid.error().message;
  // Loading the same file again must give the same id, so that two users of a file share one
  // store.
  EXPECT_EQ(*call("plugin:store|load", {{"path", "ui.json"}}), *rid);
  // The answer is [value, exists]; the flag tells a missing key from a stored null.
  EXPECT_EQ(*call("plugin:store|get", {{"rid", *rid}, {"key", "activeViewId"}}),
            nlohmann::ordered_json::array({nullptr, false}));
  ASSERT_TRUE(call("plugin:store|set", {{"rid", *rid}, {"key", "activeViewId"}, {"value", "v1"}}));
  EXPECT_EQ(*call("plugin:store|get", {{"rid", *rid}, {"key", "activeViewId"}}),
            nlohmann::ordered_json::array({"v1", true}));
  // Read from disk straight after `set`, with no save command in between.
  EXPECT_EQ(json::parse(kelm::testing::read_file(dir_ / "ui.json")),
            (json{{"activeViewId", "v1"}}));
  auto outside = call("plugin:store|load", {{"path", "../x.json"}});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message, "store path not allowed: ../x.json");
  auto closed = call("plugin:store|get", {{"rid", 999}, {"key", "k"}});
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message, "store resource 999 is not open");
}

TEST_F(PluginHostTest, RefusesUngrantedCommandsBeforeAnythingRuns) {
  auto refused = call("plugin:window|close", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Command plugin:window|close not allowed by ACL");
  auto notified = call("plugin:notification|notify", {{"title", "t"}});
  EXPECT_TRUE(notified);
  // The missing body arrives as an empty string, so the record ends at the separator.
  EXPECT_EQ(ports_.notes, std::vector<std::string>{"t|"});
  EXPECT_TRUE(call("plugin:window|start_dragging", {}));
  EXPECT_TRUE(call("plugin:window|internal_toggle_maximize", {}));
  EXPECT_EQ(ports_.drags, 1);
  EXPECT_TRUE(ports_.maximized);
  EXPECT_EQ(*call("plugin:path|resolve_directory", {{"directory", "home"}}), "/home/operator");
  // The message isn't the ACL one: here the path is refused, not the command's name.
  auto fs = call("plugin:fs|read_file", {{"path", "/etc/passwd"}});
  ASSERT_FALSE(fs);
  EXPECT_EQ(fs.error().message, "forbidden path: /etc/passwd");
}

TEST_F(PluginHostTest, UpdaterChecksThenInstallsWithProgressOnItsChannel) {
  auto update = call("plugin:updater|check", {});
  ASSERT_TRUE(update) << update.error().message;
  EXPECT_EQ((*update)["version"], "0.10.2");
  EXPECT_EQ((*update)["currentVersion"], "0.10.1");
  auto installed =
      call("plugin:updater|download_and_install", {{"rid", (*update)["rid"]}, {"onEvent", 7}});
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(kelm::testing::read_file(dir_ / "kelm"), "program 0.10.2");
  std::lock_guard lock(ports_.mu);
  // One Started and one Progress from the fake download's two callbacks, then Finished.
  ASSERT_EQ(ports_.events.size(), 3u);
  for (const auto& [event, payload] : ports_.events) EXPECT_EQ(event, "kelm://channel/7");
  EXPECT_EQ(ports_.events[0].second["event"], "Started");
  EXPECT_EQ(ports_.events[1].second["event"], "Progress");
  EXPECT_EQ(ports_.events[2].second["event"], "Finished");
}

}  // namespace
}  // namespace kelm::plugins
