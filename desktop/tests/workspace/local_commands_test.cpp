// Folder completion, links and background processes through the harness.
#include <gtest/gtest.h>

#include "harness_client.h"
#include "temp_dir.h"

namespace kelm {
namespace {

using nlohmann::json;

TEST(LocalCommands, LinksGoToTheOpenerAndOthersAreRefused) {
  testing::TempDir dir;
  testing::HarnessClient harness(testing::HarnessOptions{dir.path(), KELM_FAKE_CLAUDE, {}, {}});
  ASSERT_TRUE(harness.setup_ok()) << harness.setup_error();
  EXPECT_TRUE(harness.call("open_external", {{"url", "https://example.org/a"}}).ok);
  auto refused = harness.call("open_external", {{"url", "file:///etc/passwd"}});
  EXPECT_FALSE(refused.ok);
  // Exactly one recorded address shows that the file: address never reached the opener.
  EXPECT_EQ(harness.call("harness:opened").value, json::array({"https://example.org/a"}));
}

TEST(LocalCommands, FolderCompletionAndBackgroundProcessesWithoutAnAgent) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "home" / "Projects" / "kelm");
  std::filesystem::create_directories(dir.path() / "home" / "public");
  // HOME points into the temporary folder, so "~/pro" is looked up there. Projects matches despite
  // its capital; public does not.
  testing::HarnessClient harness(testing::HarnessOptions{
      dir.path() / "data", KELM_FAKE_CLAUDE, {"HOME=" + (dir.path() / "home").string()}, {}});
  ASSERT_TRUE(harness.setup_ok()) << harness.setup_error();
  auto dirs = harness.call("list_dirs", {{"prefix", "~/pro"}});
  ASSERT_TRUE(dirs.ok) << dirs.error;
  EXPECT_FALSE(dirs.value.empty()) << dirs.value.dump();

  // An unknown session has an empty list, not an error.
  EXPECT_EQ(harness.call("list_bg_processes", {{"sessionKey", "s-none"}}).value, json::array());
  // Pid 1 is a live process on the system but not one of this session's, so the call must be
  // refused.
  auto kill = harness.call("kill_bg_process", {{"sessionKey", "s-none"}, {"pid", 1}});
  EXPECT_FALSE(kill.ok);
  // To kill(2), -1 means every process the caller may signal. The error must name the pid, not
  // just the unknown session.
  auto bad_pid = harness.call("kill_bg_process", {{"sessionKey", "s-none"}, {"pid", -1}});
  EXPECT_FALSE(bad_pid.ok);
  EXPECT_NE(bad_pid.error.find("pid"), std::string::npos);
}

}  // namespace
}  // namespace kelm
