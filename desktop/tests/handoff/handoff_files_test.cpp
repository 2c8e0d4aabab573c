// Writing notes without following links and listing them without blocking.
#include "handoff/handoff_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "temp_dir.h"

namespace kelm::desktop {
namespace {

namespace fs = std::filesystem;

using kelm::testing::read_file;

// Sets access and modification time to the same whole second. If the path is a link,
// AT_SYMLINK_NOFOLLOW changes the link itself and leaves its target alone.
void set_mtime(const fs::path& path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Directory iteration has no defined order, so the names are sorted to make them comparable with a
// fixed list.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(HandoffNoteFile, CreatesTheFolderAndReplacesTheNoteWhole) {
  kelm::testing::TempDir dir;
  // Neither "repo" nor "deep" exists yet, so the first write has to create every level.
  const fs::path folder = dir / "repo/deep/.handoff";
  auto first = write_note_file(folder, "ABC-1", "first version, longer\n");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, folder / "ABC-1.md");
  // The second text is shorter than the first. Writing over the old bytes without replacing the
  // file would leave the end of the first version behind.
  auto second = write_note_file(folder, "ABC-1", "second\n");
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(read_file(folder / "ABC-1.md"), "second\n");
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"ABC-1.md"});  // no temporary left
}

TEST(HandoffNoteFile, NeverWritesThroughASymbolicLink) {
  kelm::testing::TempDir dir;
  const fs::path victim = dir.write("outside/victim.txt", "keep me\n");

  // The note's own name is a link: the link is replaced, its target untouched.
  const fs::path folder = dir / "repo/.handoff";
  fs::create_directories(folder);
  fs::create_symlink(victim, folder / "ABC-1.md");
  ASSERT_TRUE(write_note_file(folder, "ABC-1", "note\n"));
  EXPECT_EQ(read_file(victim), "keep me\n");
  EXPECT_FALSE(fs::is_symlink(folder / "ABC-1.md"));
  EXPECT_EQ(read_file(folder / "ABC-1.md"), "note\n");

  // The .handoff folder itself is a link: nothing is written.
  fs::create_directories(dir / "repo2");
  fs::create_symlink(dir / "outside", dir / "repo2/.handoff");
  auto refused = write_note_file(dir / "repo2/.handoff", "ABC-1", "note\n");
  ASSERT_FALSE(refused);
  // The prefix tells which step failed: "handoff dir: " for the folder, "handoff write: " for the
  // note in it.
  EXPECT_EQ(refused.error().message.rfind("handoff dir: ", 0), 0u) << refused.error().message;
  EXPECT_EQ(names_in(dir / "outside"), std::vector<std::string>{"victim.txt"});
}

TEST(HandoffNoteFile, RefusesNamesThatCouldLeaveTheFolder) {
  kelm::testing::TempDir dir;
  const fs::path folder = dir / "repo/.handoff";
  // The length 3 keeps the zero byte inside the string; without it the stem would end after "a".
  // The other stems hold a separator, start with a dot or are empty.
  const std::string stems[] = {"../../escape", "a/b", std::string("a\0b", 3), ".hidden", "..", ""};
  for (const auto& stem : stems) {
    SCOPED_TRACE("stem \"" + stem + "\"");
    auto refused = write_note_file(folder, stem, "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message.rfind("handoff write: ", 0), 0u) << refused.error().message;
  }
  EXPECT_FALSE(fs::exists(dir / "escape.md"));
  // Writing "a/b" would have needed a subfolder "a", so its absence shows that none was prepared
  // before the refusal.
  EXPECT_FALSE(fs::exists(folder / "a"));
}

// The note's name is already taken by a folder, which a file cannot replace. The listing
// afterwards shows that the failed write left the folder in place and no temporary file beside it.
TEST(HandoffNoteFile, AFolderInPlaceOfTheNoteIsAWriteError) {
  kelm::testing::TempDir dir;
  const fs::path folder = dir / "repo/.handoff";
  fs::create_directories(folder / "ABC-1.md");
  auto failed = write_note_file(folder, "ABC-1", "x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message.rfind("handoff write: ", 0), 0u) << failed.error().message;
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"ABC-1.md"});
}

class HandoffListTest : public ::testing::Test {
 protected:
  // Writes the note first and sets its time afterwards, because writing would move the time to
  // now. With fixed times the expected order does not depend on the clock.
  fs::path note(const std::string& repo, const std::string& name, const std::string& text,
                time_t mtime) {
    const fs::path path = dir_.write(repo + "/.handoff/" + name, text);
    set_mtime(path, mtime);
    return path;
  }
  kelm::testing::TempDir dir_;
};

TEST_F(HandoffListTest, ListsNotesNewestFirstWithTheirBrief) {
  std::string long_text;
  // The letter takes two bytes in UTF-8, so 450 of them make 900 bytes. The brief keeps 400
  // characters, which is 800 bytes; a limit counted in bytes would give only half of that.
  for (int i = 0; i < 450; ++i) long_text += "я";
  note("api", "ABC-1.md", "short note", 1000);
  note("web", "ABC-2.md", long_text, 3000);
  note("web", "s-1.v2.md", "two dots", 2000);
  // Text that is not valid UTF-8 keeps its entry but gets an empty brief.
  note("web", "bad.md", "\xff\xfe", 500);
  // These three have the newest time, so they would head the list if they were accepted. The
  // suffix must be exactly ".md" in lower case with a name in front of it.
  note("web", "CAPS.MD", "x", 4000);
  note("web", ".md", "x", 4000);
  note("web", "notes.txt", "x", 4000);
  // A plain file among the repositories, or a repository without a .handoff folder, is passed over
  // and does not end the listing.
  dir_.write("plain-file", "not a repo");
  fs::create_directories(dir_ / "no-handoff");

  auto entries = list_handoff_notes(dir_.path());
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].issue, "ABC-2");
  EXPECT_EQ(entries[0].repo, "web");
  EXPECT_EQ(entries[0].path, (dir_ / "web/.handoff/ABC-2.md").string());
  EXPECT_EQ(entries[0].modified, 3000);
  EXPECT_EQ(entries[0].brief, long_text.substr(0, 800));  // 400 two-byte characters
  // Only the last suffix is removed, so "s-1.v2.md" keeps its inner dot.
  EXPECT_EQ(entries[1].issue, "s-1.v2");
  EXPECT_EQ(entries[2].issue, "ABC-1");
  EXPECT_EQ(entries[2].brief, "short note");
  EXPECT_EQ(entries[3].issue, "bad");
  EXPECT_EQ(entries[3].brief, "");
  // Comparing the dumped text of an ordered object also fixes the order of the members, which a
  // comparison of unordered values would miss.
  EXPECT_EQ(to_json(entries[2]).dump(),
            nlohmann::ordered_json({{"repo", "api"},
                                    {"issue", "ABC-1"},
                                    {"path", (dir_ / "api/.handoff/ABC-1.md").string()},
                                    {"modified", 1000},
                                    {"brief", "short note"}})
                .dump());
}

// The expected order is read from the folder itself, since the file system decides it. Sorting by
// time must be stable for notes of equal age to stay in that order.
TEST_F(HandoffListTest, EqualTimesKeepListingOrder) {
  for (const char* name : {"a.md", "b.md", "c.md", "d.md"}) note("r", name, name, 1234);
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(dir_ / "r/.handoff")) {
    listed.push_back(entry.path().stem());
  }
  std::vector<std::string> issues;
  for (const auto& entry : list_handoff_notes(dir_.path())) issues.push_back(entry.issue);
  EXPECT_EQ(issues, listed);
}

TEST_F(HandoffListTest, FifosDevicesLinksAndHugeFilesNeitherHangNorAreRead) {
  fs::create_directories(dir_ / "r/.handoff");
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
  ASSERT_EQ(::mkfifo((dir_ / "r/.handoff/fifo.md").c_str(), 0600), 0);
  // Reading this device through the link would never reach an end.
  fs::create_symlink("/dev/zero", dir_ / "r/.handoff/zero.md");
  const fs::path secret = dir_.write("secret.txt", "private");
  fs::create_symlink(secret, dir_ / "r/.handoff/link.md");
  {
    std::ofstream huge(dir_ / "r/.handoff/huge.md", std::ios::binary);
    huge.seekp(static_cast<std::streamoff>(kNoteReadCap));  // one byte over the cap
    huge.put('x');
  }
  auto entries = list_handoff_notes(dir_.path());
  // All four keep their place in the list; only their content is withheld.
  ASSERT_EQ(entries.size(), 4u);
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.issue);
    EXPECT_EQ(entry.brief, "");
  }
}

// The projects folder may not exist, which counts as having no notes and not as an error.
TEST_F(HandoffListTest, AMissingProjectsFolderGivesNothing) {
  EXPECT_TRUE(list_handoff_notes(dir_ / "missing").empty());
}

}  // namespace
}  // namespace kelm::desktop
