/*
 * Tests the JSON key-value store on real files in a temporary folder: which names may become store
 * paths, when changes reach the disk, and what a failed open or save leaves behind. What was saved
 * is checked by opening the file again, not by asking the store that wrote it.
 */
#include "plugins/kv_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "signing_fixture.h"

namespace kelm::plugins {
namespace {

using nlohmann::json;

TEST(KvStore, NamesThatLeaveTheFolderAreRefused) {
  kelm::testing::TempDir dir;
  std::filesystem::create_directory(dir / "data");
  // The link points to the parent of "data", so "link/escape.json" leaves the folder without
  // containing any "..".
  std::filesystem::create_directory_symlink(dir.path(), dir / "data" / "link");
  struct Row {
    std::string name;
    bool allowed;
  };
  // Allowed names needn't exist yet: neither "sub" nor "a" is created here. "sub/../../x" climbs
  // one level more than it descends, and "." is the folder itself.
  const Row rows[] = {
      {"ui.json", true},      {"sub/ui.json", true},       {"../ui.json", false},
      {"sub/../../x", false}, {"/etc/passwd", false},      {"", false},
      {".", false},           {"link/escape.json", false}, {"a/./b.json", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto path = confined_store_path(dir / "data", row.name);
    EXPECT_EQ(static_cast<bool>(path), row.allowed)
        << (path ? path->string() : path.error().message);
  }
}

TEST(KvStore, EverySetIsOnDiskWithoutAnExplicitSave) {
  kelm::testing::TempDir dir;
  const auto path = dir / "ui.json";
  {
    // The file doesn't exist yet, which opens as an empty store and is no error.
    auto store = KvStore::open(path);
    ASSERT_TRUE(store) << store.error().message;
    EXPECT_FALSE((*store)->get("activeViewId"));
    ASSERT_TRUE((*store)->set("activeViewId", "all"));
    ASSERT_TRUE((*store)->set("defaultWorkdir", "/home/я"));
    // Two answers in one: the outer result tells whether the save worked, the inner bool whether
    // the key was there.
    auto erased = (*store)->erase("defaultWorkdir");
    ASSERT_TRUE(erased);
    EXPECT_TRUE(*erased);
  }
  auto again = KvStore::open(path);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->data(), (json{{"activeViewId", "all"}}));
  // No temporary files are left behind.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ++files;
  EXPECT_EQ(files, 1);
}

TEST(KvStore, AFileThatIsNotAnObjectIsAnErrorAndStaysUntouched) {
  kelm::testing::TempDir dir;
  const auto path = dir.write("ui.json", "[1, 2");
  auto store = KvStore::open(path);
  ASSERT_FALSE(store);
  EXPECT_NE(store.error().message.find("not a JSON object"), std::string::npos);
  EXPECT_EQ(kelm::testing::read_file(path), "[1, 2");
}

TEST(KvStore, AFailedSaveKeepsTheOldValue) {
  kelm::testing::TempDir dir;
  const auto path = dir / "ui.json";
  auto store = KvStore::open(path);
  ASSERT_TRUE(store);
  ASSERT_TRUE((*store)->set("k", 1));
  // A folder in the file's place makes the final rename fail, even for root.
  std::filesystem::remove(path);
  std::filesystem::create_directories(path / "blocker");
  const Status status = (*store)->set("k", 2);
  ASSERT_FALSE(status);
  EXPECT_EQ((*store)->get("k"), json(1));
  int leftovers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    // Counts temporary files by their leading dot; the folder "ui.json" itself doesn't match.
    if (entry.path().filename().string().starts_with(".ui.json")) ++leftovers;
  }
  EXPECT_EQ(leftovers, 0);
}

}  // namespace
}  // namespace kelm::plugins
