/*
 * Checks folder completion against a small temporary tree, then which addresses open_external
 * passes on. The completion tests share a fixture that lays out visible, hidden and plain entries,
 * and most compare whole result lists, so order counts as well as content. The address test uses
 * an opener that only records, so nothing is launched and a refusal shows as an unchanged list.
 */
#include "workspace/list_dirs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.h"
#include "workspace/open_external.h"

namespace kelm::desktop {
namespace {

class ListDirsTest : public ::testing::Test {
 protected:
  // dir_ is declared before home_ and root_, so it exists when their initializers use it.
  ListDirsTest() : home_((dir_ / "home").string()) {
    for (const char* name :
         {"home/Projects", "home/photos", "home/.config", "home/.cache", "homework", "other"}) {
      std::filesystem::create_directories(dir_ / name);
    }
    dir_.write("home/plain-file", "x");
    // A link to a folder: no listing below expects it, though its name matches the prefix "P".
    std::filesystem::create_directory_symlink(dir_ / "home/Projects", dir_ / "home/plink");
  }
  kelm::testing::TempDir dir_;
  const std::string home_;
  const std::string root_ = dir_.path().string();
};

// Without a slash the home path itself is the prefix: "home" matches "home" and "homework" but not
// "other".
TEST_F(ListDirsTest, TildeListsTheHomeFolderAndItsSiblings) {
  EXPECT_EQ(list_dirs("~", home_),
            (std::vector<std::string>{root_ + "/home", root_ + "/homework"}));
}

TEST_F(ListDirsTest, TildeSlashListsVisibleFoldersOnly) {
  EXPECT_EQ(list_dirs("~/", home_),
            (std::vector<std::string>{home_ + "/Projects", home_ + "/photos"}));
  // Hidden folders appear once the typed name starts with a dot.
  EXPECT_EQ(list_dirs("~/.", home_),
            (std::vector<std::string>{home_ + "/.cache", home_ + "/.config"}));
  EXPECT_EQ(list_dirs("~/.co", home_), (std::vector<std::string>{home_ + "/.config"}));
}

TEST_F(ListDirsTest, MatchesCaseInsensitivelyAndKeepsTheFoldersOwnName) {
  EXPECT_EQ(list_dirs("~/pro", home_), (std::vector<std::string>{home_ + "/Projects"}));
  EXPECT_EQ(list_dirs(home_ + "/P", home_),
            (std::vector<std::string>{home_ + "/Projects", home_ + "/photos"}));
}

TEST_F(ListDirsTest, PrefixesWithoutSlashOrFolderGiveNothing) {
  EXPECT_TRUE(list_dirs("~name", home_).empty());
  EXPECT_TRUE(list_dirs("projects", home_).empty());
  EXPECT_TRUE(list_dirs(root_ + "/missing/x", home_).empty());
  EXPECT_TRUE(list_dirs(home_ + "/plain-file/", home_).empty());
}

TEST_F(ListDirsTest, WithoutHomeTildeSlashLooksBelowTheRootFolder) {
  // An empty home turns "~/" into "/". The next check keeps two empty lists from passing as equal.
  EXPECT_EQ(list_dirs("~/", ""), list_dirs("/", "/unused"));
  EXPECT_FALSE(list_dirs("~/", "").empty());
}

// Of 61 folders, D999 comes first, then the 49 names d100 to d148; d149 to d159 are cut.
TEST_F(ListDirsTest, KeepsTheFirstFiftyInByteOrder) {
  for (int i = 0; i < 60; ++i) {
    std::filesystem::create_directories(dir_ / "many" / ("d" + std::to_string(100 + i)));
  }
  std::filesystem::create_directories(dir_ / "many" / "D999");
  auto paths = list_dirs(root_ + "/many/", home_);
  ASSERT_EQ(paths.size(), 50u);
  EXPECT_EQ(paths.front(), root_ + "/many/D999") << "capitals sort first";
  EXPECT_EQ(paths.back(), root_ + "/many/d148");
}

class RecordingOpener final : public shell::Opener {
 public:
  Status open(const std::string& url) override {
    opened.push_back(url);
    return ok();
  }
  std::vector<std::string> opened;
};

TEST(OpenExternal, OnlyHttpsAndLinearAddressesAreOpened) {
  RecordingOpener opener;
  struct Row {
    const char* url;
    bool opens;
  };
  const Row rows[] = {
      {"https://linear.app/team/issue/X-1", true},
      {"linear://issue/X-1", true},
      {"http://example.com", false},
      {"HTTPS://example.com", false},
      {"mailto:a@b.c", false},
      {" https://x", false},
      {"", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    // The opener is shared by all rows, so each row compares against the count before it.
    const size_t before = opener.opened.size();
    auto st = open_external(row.url, opener);
    EXPECT_EQ(st.has_value(), row.opens);
    if (!row.opens) {
      EXPECT_EQ(st.error().message, "open_external: только https/linear");
    }
    EXPECT_EQ(opener.opened.size(), before + (row.opens ? 1 : 0));
  }
}

}  // namespace
}  // namespace kelm::desktop
