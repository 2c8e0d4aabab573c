/*
 * Checks the workspace file search from its parts up to the command that serves a session.
 * Ranking, glob matching and ignore-file parsing are tested as plain functions over tables of
 * rows. The fixture tests build a real tree in a temporary folder, run the walk or the search over
 * it and compare relative paths. They sort the result first where only the set of paths matters,
 * and leave it alone where the order is under test. The last test goes through a registry session
 * and also fixes the JSON form of the result.
 */
#include "workspace/workspace_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "temp_dir.h"
#include "workspace/ignore_rules.h"
#include "workspace/workspace_walker.h"

namespace kelm::desktop {
namespace {

std::vector<std::string> paths_of(const std::vector<WorkspaceFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.rel_path);
  return out;
}

// Lower ranks are better and the best one that applies is returned: 0 when the name begins with
// the query, 1 when the path does, 2 when the name contains it, 3 when the path does, 4 when its
// letters merely appear in order. For "ab", "a/b/x.txt" gets 4, while "b/a/x.txt" has no b after
// its a and gets -1. The Cyrillic rows show that case folding and letter matching work on
// characters beyond ASCII.
TEST(WorkspaceRank, RanksByWhereTheQueryOccurs) {
  struct Row {
    const char* query;
    const char* name;
    const char* path;
    int rank;
  };
  const Row rows[] = {
      {"", "x", "a/x", 0},
      {"ab", "abc.txt", "z/abc.txt", 0},
      {"ab", "ABC.txt", "z/ABC.txt", 0},  // letter case is ignored
      {"ab", "x.txt", "ab/x.txt", 1},
      {"ab", "xaby", "z/xaby", 2},
      {"ab", "x.txt", "z/cab/x.txt", 3},
      {"ab", "x.txt", "a/b/x.txt", 4},
      {"ab", "x.txt", "b/a/x.txt", -1},
      {"дж", "Джон.md", "Джон.md", 0},
      {"ёж", "x", "ё/ж/x", 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.query) + " in " + row.path);
    EXPECT_EQ(workspace_match_rank(row.query, row.name, row.path), row.rank);
  }
}

class WorkspaceFilesTest : public ::testing::Test {
 protected:
  void file(const std::string& relative) { dir_.write(relative, "x"); }
  void folder(const std::string& relative) {
    std::filesystem::create_directories(dir_.path() / relative);
  }
  kelm::testing::TempDir dir_;
};

TEST_F(WorkspaceFilesTest, TwoLetterQueryOrdersByRank) {
  file("abnote.md");         // name begins with the query
  file("ab/inner.md");       // path begins with it ("ab" itself ranks 0 as a name)
  file("zz/xab.md");         // name contains it
  file("qq/cab/inner.txt");  // only the path contains it
  // Yields two hits of rank 4, as the folder "a1/b1" already holds both letters in order. "a1"
  // alone has no b and is absent.
  file("a1/b1/far.txt");     // letters apart, in order
  file("b2/a2/none.txt");    // only in the other order
  auto found = list_workspace_files(dir_.path(), "ab");
  // Within one rank folders come first: "qq/cab" before "zz/xab.md".
  EXPECT_EQ(paths_of(found),
            (std::vector<std::string>{"ab", "abnote.md", "ab/inner.md", "qq/cab", "zz/xab.md",
                                      "qq/cab/inner.txt", "a1/b1", "a1/b1/far.txt"}));
  EXPECT_TRUE(found[0].is_dir);
  EXPECT_EQ(found[1].name, "abnote.md");
}

// There are 27 direct entries, 25 files and 2 folders, so the limit of 20 is really reached. A
// query of nothing but whitespace counts as blank. "b" precedes "zdir" by its shorter name, and
// "file0.txt" leads the files ahead of longer names such as "file10.txt".
TEST_F(WorkspaceFilesTest, BlankQueryListsTwentyDirectEntriesFoldersAndShortNamesFirst) {
  for (int i = 0; i < 25; ++i) file("file" + std::to_string(i) + ".txt");
  folder("zdir/deep");
  folder("b");
  file("b/inner.txt");
  for (const char* query : {"", "   ", "\t \n"}) {
    // PrintToString escapes the tab and newline, so a failure shows which blank query was used.
    SCOPED_TRACE(::testing::PrintToString(query));
    auto found = list_workspace_files(dir_.path(), query);
    // Stops the test on a wrong size, since the lines below index into the result.
    ASSERT_EQ(found.size(), 20u);
    EXPECT_EQ(found[0].rel_path, "b");
    EXPECT_EQ(found[1].rel_path, "zdir");
    EXPECT_EQ(found[2].rel_path, "file0.txt");
    for (const auto& f : found) EXPECT_EQ(f.rel_path.find('/'), std::string::npos) << f.rel_path;
  }
}

TEST_F(WorkspaceFilesTest, LeavesOutIgnoredHiddenAndSkippedEntries) {
  dir_.write(".gitignore", "*.log\nsecret/\n");  // no git repository here
  file("app.log");
  file("secret/key.txt");
  file("node_modules/pkg/index.js");
  file("target/debug/bin");
  file("dist/app.js");
  file("src/.hidden/inner.js");
  file("src/.env");
  file("src/main.js");
  file("Target/kept.js");  // the skipped names are case-sensitive
  // Folders are matched on their own as well: "src" contains an s and is listed, while "Target"
  // has none and shows up only through "Target/kept.js".
  auto found = list_workspace_files(dir_.path(), "s");
  std::vector<std::string> paths = paths_of(found);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"Target/kept.js", "src", "src/main.js"}));
}

TEST_F(WorkspaceFilesTest, DotIgnoreOutranksGitignoreAndGitExcludeApplies) {
  // A bare .git folder with info/exclude in it is enough for the exclude rules to apply; no real
  // repository is set up.
  std::filesystem::create_directories(dir_.path() / ".git" / "info");
  dir_.write(".git/info/exclude", "excluded.txt\n");
  dir_.write(".gitignore", "*.gen\n");
  dir_.write(".ignore", "!wanted.gen\nlocal-only.txt\n");
  file("wanted.gen");
  file("other.gen");
  file("local-only.txt");
  file("excluded.txt");
  file("plain.txt");
  // All five file names contain a t, so a file absent from the result was dropped by an ignore
  // rule and not by the query. "wanted.gen" survives because the negated rule in .ignore overrides
  // "*.gen" in .gitignore.
  auto paths = paths_of(list_workspace_files(dir_.path(), "t"));
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"plain.txt", "wanted.gen"}));
}

// The link is listed as an ordinary entry and nothing appears below it, so a link cannot lead the
// walk out of the folder or round in a circle. "inside.txt" begins with the query and ranks 0;
// "link" only contains it and comes second.
TEST_F(WorkspaceFilesTest, SymbolicLinksAreNeitherFoldersNorFollowed) {
  file("real/inside.txt");
  std::filesystem::create_directory_symlink(dir_.path() / "real", dir_.path() / "link");
  auto found = list_workspace_files(dir_.path(), "in");
  std::vector<std::string> paths = paths_of(found);
  EXPECT_EQ(paths, (std::vector<std::string>{"real/inside.txt", "link"}));
  EXPECT_FALSE(found[1].is_dir);
}

TEST_F(WorkspaceFilesTest, NamesThatAreNotUtf8AreLeftOutButTheirContentsAreNot) {
  file(std::string("bad\xFF") + "/good.txt");
  auto found = list_workspace_files(dir_.path(), "good");
  ASSERT_EQ(found.size(), 1u);
  // The byte FF is never valid in UTF-8 and is replaced by U+FFFD, written here as EF BF BD. The
  // returned path is therefore fit for display but no longer spells the folder's name on disk.
  EXPECT_EQ(found[0].rel_path, "bad\xEF\xBF\xBD/good.txt");
}

// Ignore files are the repository's: a FIFO of that name would hang the walk
// (on the GUI thread), a link to /dev/zero would fill memory. Both are
// passed over and the walk goes on.
TEST_F(WorkspaceFilesTest, IgnoreFilesThatCouldHangOrFloodTheWalkArePassedOver) {
  folder("fifo");
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
  ASSERT_EQ(::mkfifo((dir_.path() / "fifo" / ".gitignore").c_str(), 0600), 0);
  file("fifo/inside.txt");
  folder("zero");
  std::filesystem::create_symlink("/dev/zero", dir_.path() / "zero" / ".ignore");
  file("zero/inside.txt");
  auto paths = paths_of(list_workspace_files(dir_.path(), "inside"));
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"fifo/inside.txt", "zero/inside.txt"}));
}

// A search in a huge tree answers with what it found within its budget.
TEST_F(WorkspaceFilesTest, TheWalkStopsWhenItsBudgetIsSpent) {
  for (int i = 0; i < 40; ++i) file("a" + std::to_string(i % 4) + "/f" + std::to_string(i));
  // Counts the entries handed to the callback; the comma expression adds one and then returns true
  // to keep the walk going.
  auto visits = [&](WalkOptions options) {
    std::size_t count = 0;
    walk_workspace(dir_.path(), options, [&](const WalkedEntry&) { return ++count, true; });
    return count;
  };
  // 40 files spread over the folders a0 to a3 make 44 entries, so folders are counted too.
  EXPECT_EQ(visits({}), 44u);
  WalkOptions few;
  few.max_entries = 10;
  // A spent budget ends the walk early but keeps what was visited before that.
  EXPECT_GT(visits(few), 0u);
  EXPECT_LE(visits(few), 10u);

  WalkBudget roomy;
  // 39 % 4 is 3, which puts f39 in a3. The default budget is large enough to reach it.
  EXPECT_EQ(paths_of(list_workspace_files(dir_.path(), "f39", roomy)),
            (std::vector<std::string>{"a3/f39"}));
  // A clock that moves on by a second at every look: the time is spent at once.
  auto ticks = std::make_shared<std::chrono::steady_clock::time_point>();
  WalkBudget no_time;
  // The time point is held through a shared pointer, so copies of this lambda would still advance
  // one and the same clock.
  no_time.now = [ticks] { return *ticks += std::chrono::seconds(1); };
  EXPECT_TRUE(list_workspace_files(dir_.path(), "f39", no_time).empty());
}

TEST_F(WorkspaceFilesTest, MissingFolderGivesNothing) {
  EXPECT_TRUE(list_workspace_files(dir_.path() / "nope", "x").empty());
}

TEST(IgnorePatterns, GlobRules) {
  struct Row {
    const char* glob;
    const char* text;
    bool match;
  };
  const Row rows[] = {
      {"*.log", "a.log", true},   {"*.log", "a/b.log", false}, {"a?c", "abc", true},
      {"a?c", "a/c", false},      {"[a-c]x", "bx", true},      {"[!a-c]x", "bx", false},
      {"[^a]x", "bx", true},      {"[]]", "]", true},          {"[[:digit:]]", "7", true},
      {"[[:nope:]]", "n", false}, {"[abc", "a", false},        {"\\*", "*", true},
      {"\\*", "x", false},        {"**/b", "b", true},         {"**/b", "a/x/b", true},
      {"a/**/b", "a/b", true},    {"a/**/b", "a/x/y/b", true}, {"a/**", "a", false},
      {"a/**", "a/x/y", true},    {"a**b", "axxb", true},      {"a**b", "ax/b", false},
      {"**", "any/thing", true},  {"a/*/c", "a/b/c", true},    {"a/*/c", "a/b/x/c", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.glob) + " ~ " + row.text);
    EXPECT_EQ(glob_match(row.glob, row.text), row.match);
  }
}

TEST(IgnorePatterns, FileRules) {
  // The later rule wins, so "keep.o" is kept although "*.o" matches it. A trailing slash limits
  // "build/" to folders at any depth, while a slash at the start or in the middle ties a pattern
  // to the top. Trailing blanks are dropped unless escaped, as in the pattern for "esc ".
  const IgnoreRules rules = IgnoreRules::parse(
      "\xEF\xBB\xBF# comment\n*.o\n!keep.o\nbuild/\n/top\nsub/deep\ntrail  \nesc\\ \n\\#lit\n");
  struct Row {
    const char* path;
    bool is_dir;
    IgnoreVerdict verdict;
  };
  const Row rows[] = {
      {"x.o", false, IgnoreVerdict::kIgnore},        {"a/x.o", false, IgnoreVerdict::kIgnore},
      {"keep.o", false, IgnoreVerdict::kKeep},       {"build", true, IgnoreVerdict::kIgnore},
      {"build", false, IgnoreVerdict::kNoMatch},     {"a/build", true, IgnoreVerdict::kIgnore},
      {"top", false, IgnoreVerdict::kIgnore},        {"a/top", false, IgnoreVerdict::kNoMatch},
      {"sub/deep", false, IgnoreVerdict::kIgnore},   {"a/sub/deep", false, IgnoreVerdict::kNoMatch},
      {"trail", false, IgnoreVerdict::kIgnore},      {"esc ", false, IgnoreVerdict::kIgnore},
      {"esc", false, IgnoreVerdict::kNoMatch},       {"#lit", false, IgnoreVerdict::kIgnore},
      {"# comment", false, IgnoreVerdict::kNoMatch},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    // kKeep and kNoMatch are separate verdicts: the first comes from a negated rule, the second
    // means that no rule spoke.
    EXPECT_EQ(rules.match(row.path, row.is_dir), row.verdict);
  }
}

}  // namespace
}  // namespace kelm::desktop

namespace kelm::desktop {
namespace {

TEST(WorkspaceFilesCommand, SearchesTheSessionsWorkFolder) {
  kelm::testing::TempDir dir;
  dir.write("work/notes.md", "x");
  // The database lies beside "work", outside the folder being searched.
  auto registry = registry::Registry::open(dir / "registry.db");
  ASSERT_TRUE(registry) << registry.error().message;
  auto session = (*registry)->create_session("t", "Adhoc", "", {}, (dir / "work").string(), "task");
  ASSERT_TRUE(session) << session.error().message;

  auto found = workspace_files(**registry, session->id, "note");
  ASSERT_TRUE(found) << found.error().message;
  // Paths are relative to the session's folder, hence "notes.md" and not "work/notes.md".
  EXPECT_EQ(*found, (std::vector<WorkspaceFile>{{"notes.md", "notes.md", false}}));
  EXPECT_EQ(to_json(*found).dump(),
            R"([{"name":"notes.md","rel_path":"notes.md","is_dir":false}])");

  // An unknown session is an error, unlike a missing folder, which gives an empty list.
  auto missing = workspace_files(**registry, "s-0-0", "note");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "session not found");
}

}  // namespace
}  // namespace kelm::desktop
