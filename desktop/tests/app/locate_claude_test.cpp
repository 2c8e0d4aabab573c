/*
 * Checks how a search path is turned into the program to run, and when log colours are on. The
 * path tests build folders holding a "claude" of different kinds, join them with colons and
 * compare the answer; when nothing qualifies, the bare name "claude" is expected. One of them
 * changes the working folder of the whole process and must put it back.
 */
#include "app/locate_claude.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/logging.h"
#include "temp_dir.h"

namespace kelm::desktop {
namespace {

class LocateClaudeTest : public ::testing::Test {
 protected:
  // The mode is set by chmod after writing, so the umask cannot alter it.
  void make_file(const std::string& dir, mode_t mode) {
    auto path = tmp_.write(dir + "/claude", "#!/bin/sh\n");
    ::chmod(path.c_str(), mode);
  }
  std::string at(const std::string& dir) const { return (tmp_.path() / dir).string(); }
  testing::TempDir tmp_;
};

TEST_F(LocateClaudeTest, FirstExecutableRegularFileOnPathWins) {
  make_file("noexec", 0644);
  std::filesystem::create_directories(tmp_.path() / "folder" / "claude");  // a folder named claude
  make_file("group", 0610);                                              // group execute bit only
  make_file("later", 0755);
  struct Case {
    const char* name;
    std::optional<std::string> path;
    std::string expected;
  };
  // In the third case noexec fails on its mode and folder on its type, so group wins: one execute
  // bit, even the group's, is enough.
  const Case cases[] = {
      {"unset", std::nullopt, "claude"},
      {"nothing qualifies", at("noexec") + ":" + at("folder"), "claude"},
      {"skips folder and non-executable", at("noexec") + ":" + at("folder") + ":" + at("group"),
       at("group") + "/claude"},
      {"order of entries", at("later") + ":" + at("group"), at("later") + "/claude"},
      {"missing entries skipped", at("nowhere") + ":" + at("later"), at("later") + "/claude"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(locate_claude(c.path), c.expected);
  }
}

TEST_F(LocateClaudeTest, EmptyEntryMeansTheWorkingFolderPinnedAbsolute) {
  make_file("cwd", 0755);
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(tmp_.path() / "cwd");
  std::string found = locate_claude(std::string(":") + at("nowhere"));
  // Restored before the check, so a failure cannot leave later tests in a temporary folder.
  std::filesystem::current_path(previous);
  // The expected path is canonical because the temporary folder may be reached through a symbolic
  // link.
  EXPECT_EQ(found, (std::filesystem::canonical(tmp_.path() / "cwd") / "claude").string());
}

TEST(Logging, NoColorTurnsColoursOffOnlyWhenNotEmpty) {
  EXPECT_TRUE(colours_enabled(std::nullopt));
  EXPECT_TRUE(colours_enabled(std::string()));
  EXPECT_FALSE(colours_enabled(std::string("1")));
}

}  // namespace
}  // namespace kelm::desktop
