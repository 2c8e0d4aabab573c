// Resolving repository names and session work folders on disk.
#include "workspace/repo_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "env_fixture.h"
#include "temp_dir.h"

namespace kelm::desktop::testing {
namespace {

namespace fs = std::filesystem;

// A set KELM_PROJECTS_DIR wins over HOME even when it is empty, and its value is kept as written:
// "src/" and "src" are different paths to fs::path comparison. HOME is treated differently, since
// an empty one counts as unset and gives the relative "projects", not "/projects".
TEST(ProjectsDir, ComesFromSettingThenHomeThenRelativeDefault) {
  struct Case {
    const char* label;
    Vars vars;
    fs::path want;
  };
  const std::vector<Case> cases = {
      {"setting wins", {{"KELM_PROJECTS_DIR", "/p"}, {"HOME", "/h"}}, "/p"},
      {"empty setting is used", {{"KELM_PROJECTS_DIR", ""}, {"HOME", "/h"}}, ""},
      {"relative setting kept", {{"KELM_PROJECTS_DIR", "src/"}}, "src/"},
      {"home", {{"HOME", "/h"}}, "/h/projects"},
      {"home with slash", {{"HOME", "/h/"}}, "/h/projects"},
      {"empty home", {{"HOME", ""}}, "projects"},
      {"nothing set", {}, "projects"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(projects_dir(env_of(c.vars)), c.want) << c.label;
  }
}

// Lays out, for each test, one entry of every kind the name lookup is checked against: plain,
// prefixed, both, a file, a working link and broken links.
class RepoDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "projects" / "both");
    fs::create_directories(dir_.path() / "projects" / "dravo-both");
    fs::create_directories(dir_.path() / "projects" / "dravo-prefixed");
    fs::create_directories(dir_.path() / "elsewhere");
    // A name that exists as a regular file still counts as found, so the lookup tests for
    // existence and not for a folder.
    dir_.write("projects/plainfile", "not a folder");
    fs::create_directory_symlink(dir_.path() / "elsewhere", dir_.path() / "projects" / "linked");
    // The target "nowhere" is not created, so this link exists while what it points to does not.
    // The prefixed twin below makes both candidates for "dangling" fail, which leaves the base.
    fs::create_symlink(dir_.path() / "nowhere", dir_.path() / "projects" / "dangling");
    fs::create_symlink(dir_.path() / "nowhere", dir_.path() / "projects" / "dravo-dangling");
  }
  fs::path base() const { return dir_.path() / "projects"; }

  kelm::testing::TempDir dir_;
};

// The plain name is tried first, then "dravo-" and the name, then the base itself. For "linked"
// the path of the link comes back, not the "elsewhere" it leads to. The empty name must give the
// base without a trailing slash, because "projects/" would not compare equal to "projects".
TEST_F(RepoDirTest, PrefersPlainThenDravoPrefixedThenBase) {
  const util::EnvLookup env = env_of({{"KELM_PROJECTS_DIR", base().string()}});
  struct Case {
    const char* name;
    fs::path want;
  };
  const std::vector<Case> cases = {
      {"both", base() / "both"},
      {"prefixed", base() / "dravo-prefixed"},
      {"plainfile", base() / "plainfile"},
      {"linked", base() / "linked"},
      {"dangling", base()},
      {"missing", base()},
      {"", base()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repo_dir(c.name, env), c.want) << "name '" << c.name << "'";
  }
}

// The base is returned without a check that it exists, whether it comes from the setting or from
// HOME.
TEST_F(RepoDirTest, EmptyNameGivesBaseEvenWhenMissing) {
  EXPECT_EQ(repo_dir("", env_of({{"KELM_PROJECTS_DIR", "/no/such/folder"}})), "/no/such/folder");
  EXPECT_EQ(repo_dir("", env_of({{"HOME", "/no/home"}})), "/no/home/projects");
}

TEST_F(RepoDirTest, RelativeBasesResolveAgainstCurrentFolder) {
  // The lookups below touch the disk through relative paths, so the current folder has to be the
  // temporary one while they run. The results stay relative and are not made absolute.
  CurrentDirGuard in(dir_.path());
  // Neither setting nor HOME: the base is "projects" below the current folder.
  EXPECT_EQ(repo_dir("both", env_of({})), fs::path("projects/both"));
  EXPECT_EQ(repo_dir("prefixed", env_of({})), fs::path("projects/dravo-prefixed"));
  EXPECT_EQ(repo_dir("missing", env_of({})), fs::path("projects"));

  // An empty setting: the bare name, then "dravo-" and the name, else empty.
  const util::EnvLookup empty = env_of({{"KELM_PROJECTS_DIR", ""}});
  EXPECT_EQ(repo_dir("projects", empty), fs::path("projects"));
  EXPECT_EQ(repo_dir("elsewhere", empty), fs::path("elsewhere"));
  EXPECT_EQ(repo_dir("missing", empty), fs::path(""));
  // Made only now because the fixture has prefixed folders under "projects" alone, and an empty
  // base looks directly in the current folder.
  fs::create_directories(dir_.path() / "dravo-side");
  EXPECT_EQ(repo_dir("side", empty), fs::path("dravo-side"));
}

// A session's own workdir is returned unchecked. Without one, the first repository goes through
// the same lookup as repo_dir, so {"prefixed", "both"} gives "dravo-prefixed" and the second name
// plays no part.
TEST_F(RepoDirTest, SessionWorkdirPrefersOwnFolderThenFirstRepo) {
  const util::EnvLookup env = env_of({{"KELM_PROJECTS_DIR", base().string()}});
  struct Case {
    const char* label;
    std::string workdir;
    std::vector<std::string> repos;
    fs::path want;
  };
  const std::vector<Case> cases = {
      {"own folder, even missing", "/does/not/exist", {"both"}, "/does/not/exist"},
      {"first repository", "", {"prefixed", "both"}, base() / "dravo-prefixed"},
      {"unknown repository", "", {"missing"}, base()},
      {"no repositories", "", {}, base()},
  };
  for (const auto& c : cases) {
    registry::SessionRecord record;
    record.workdir = c.workdir;
    record.repos = c.repos;
    EXPECT_EQ(session_workdir(record, env), c.want) << c.label;
  }
}

}  // namespace
}  // namespace kelm::desktop::testing
