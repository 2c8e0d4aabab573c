// The walker's ignore rules against git itself: random trees with random
// .gitignore files and an exclude file, every path judged by
// `git check-ignore`, and the walker must visit exactly the paths git keeps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "temp_dir.h"
#include "workspace/workspace_walker.h"

// POSIX leaves declaring this to the program. run_git passes it to posix_spawnp, so git runs with
// the test's own environment.
extern char** environ;

namespace kelm::desktop {
namespace {

// Few names make pattern hits frequent. Several are hard for a matcher: brackets that look like a
// class, a leading # or !, a trailing space, and "Ab" beside "ab".
const std::vector<std::string> kNames = {
    "a",   "b",   "ab",      "ba",   "x.log", "y.txt", "build",  "out", "keep.log",
    "doc", "src", "foo bar", "c[1]", "#hash", "!bang", "space ", "Ab",  "a.b.log"};

const std::vector<std::string> kPatterns = {
    "*.log",    "!keep.log", "build/",      "/out",   "doc/*.txt", "**/ab",       "a/**/b",
    "a/**",     "src/",      "x?log",       "[ab]",   "[!a]b",     "*.txt",       "!y.txt",
    "b/",       "\\#hash",   "\\!bang",     "ab/",    "/a/b",      "*/ab",        "foo\\ bar",
    "space\\ ", "space ",    "**/build/**", "a*",     "!a",        "#comment",    "",
    "ba/",      "*[1]",      "c\\[1\\]",    "doc/",   "!doc/",     "/*.log",      "a/*",
    "!ab",      "**/doc",    "b/**/x.log",  "[a-b]b", "*.LOG",     "[[:alpha:]]", "?",
    "a/b/",     "!/a",       "out/**",      "*b*",    "src/*/",    "x.log/",      "/**/y.txt"};

// Runs git with `input` on its standard input; returns what it printed.
std::string run_git(const std::filesystem::path& root, std::vector<std::string> args,
                    const std::string& input, const kelm::testing::TempDir& scratch) {
  // Input and output go through files, so waiting for git cannot deadlock on a full pipe. They
  // live in scratch, outside the tree, where neither git nor the walker meets them.
  const auto in_path = scratch.write("git.in", input);
  const auto out_path = scratch / "git.out";
  // Pointing core.excludesFile at /dev/null keeps the user's global ignore rules out of the
  // verdict.
  std::vector<std::string> argv_text = {"git", "-c", "core.excludesFile=/dev/null", "-C",
                                        root.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers refer into the strings of argv_text, which must therefore stay unchanged until
  // the spawn. The closing null ends the list for exec.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number. ADD_FAILURE is used because the ASSERT macros need a
  // function that returns void.
  if (rc != 0) {
    ADD_FAILURE() << "cannot start git";
    return {};
  }
  // The exit status is not judged: check-ignore exits with 1 when no given path is ignored, an
  // ordinary result here.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return kelm::testing::read_file(out_path);
}

struct Tree {
  std::vector<std::string> paths;  // every entry below the root, parents first
  std::set<std::string> dirs;
  std::string ignore_files;  // for the failure message
};

// `base` is empty or ends in a slash, so base + name is a path relative to the root. All levels
// draw from the same rng, so the seed decides the whole tree. Starting at depth 1, folders appear
// only at depths 1 and 2, which limits a path to three names, such as "a/b/x.log".
void grow(std::mt19937& rng, const std::filesystem::path& root, const std::string& base, int depth,
          Tree& tree) {
  std::uniform_int_distribution<size_t> pick_name(0, kNames.size() - 1);
  std::uniform_int_distribution<size_t> pick_pattern(0, kPatterns.size() - 1);
  std::uniform_int_distribution<int> count(2, 5);
  std::uniform_int_distribution<int> percent(0, 99);
  if (percent(rng) < 45) {
    std::string text;
    // Gives one to four patterns.
    const int n = count(rng) - 1;
    for (int i = 0; i < n; ++i) text += kPatterns[pick_pattern(rng)] + "\n";
    // The temporary stream closes at the end of the statement, so the rules are on disk before git
    // runs. The file is not added to tree.paths, so the walker must not report it either.
    std::ofstream(root / base / ".gitignore", std::ios::binary) << text;
    tree.ignore_files += "--- " + base + ".gitignore\n" + text;
  }
  std::set<std::string> used;
  const int entries = count(rng);
  for (int i = 0; i < entries; ++i) {
    const std::string name = kNames[pick_name(rng)];
    // A repeated name is dropped, not redrawn, so a folder may get fewer entries than drawn, but
    // at least one.
    if (!used.insert(name).second) continue;
    const std::string path = base + name;
    tree.paths.push_back(path);
    if (depth < 3 && percent(rng) < 50) {
      std::filesystem::create_directory(root / path);
      tree.dirs.insert(path);
      grow(rng, root, path + "/", depth + 1, tree);
    } else {
      std::ofstream(root / path) << "x";
    }
  }
}

TEST(IgnoreOracle, WalkerKeepsExactlyWhatGitKeeps) {
  for (unsigned seed = 1; seed <= 80; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    kelm::testing::TempDir dir;
    kelm::testing::TempDir scratch;
    const auto root = dir.path();
    std::mt19937 rng(seed);
    Tree tree;
    // The repository must exist before check-ignore runs, and before the exclude file is written
    // into its .git folder.
    run_git(root, {"init", "-q"}, "", scratch);
    std::uniform_int_distribution<size_t> pick_pattern(0, kPatterns.size() - 1);
    std::string exclude;
    // Zero to three patterns: seed 4 leaves the exclude file empty, seed 7 gives it three.
    for (int i = 0; i < static_cast<int>(seed % 4); ++i)
      exclude += kPatterns[pick_pattern(rng)] + "\n";
    std::filesystem::create_directories(root / ".git" / "info");
    std::ofstream(root / ".git" / "info" / "exclude", std::ios::binary) << exclude;
    tree.ignore_files += "--- .git/info/exclude\n" + exclude;
    grow(rng, root, "", 1, tree);

    // One path per line works because no name holds a newline. None holds a quote or backslash
    // either, so git prints the paths back unquoted.
    std::string input;
    for (const auto& p : tree.paths) input += p + "\n";
    std::set<std::string> ignored;
    std::istringstream out(
        run_git(root, {"check-ignore", "--no-index", "--stdin"}, input, scratch));
    for (std::string line; std::getline(out, line);) {
      if (line.ends_with('/')) line.pop_back();
      ignored.insert(line);
    }
    // Git judges each path alone; below an ignored folder nothing is visited.
    std::set<std::string> expected;
    for (const auto& p : tree.paths) {
      bool hidden_above = false;
      // For "a/b/x.log" this looks up "a", then "a/b"; the full path is looked up below.
      for (size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1)) {
        if (ignored.contains(p.substr(0, slash))) hidden_above = true;
      }
      if (!hidden_above && !ignored.contains(p)) expected.insert(p);
    }

    std::set<std::string> visited;
    walk_workspace(root, WalkOptions{}, [&](const WalkedEntry& e) {
      visited.insert(e.relative_path);
      return true;
    });
    if (visited != expected) {
      std::string diff;
      for (const auto& p : expected) {
        if (!visited.contains(p)) diff += "  git keeps, walker drops: " + p + "\n";
      }
      for (const auto& p : visited) {
        if (!expected.contains(p)) diff += "  walker keeps, git drops: " + p + "\n";
      }
      // The message carries the rule files too, since the temporary tree is gone once the round
      // ends.
      ADD_FAILURE() << diff << tree.ignore_files;
    }
  }
}

}  // namespace
}  // namespace kelm::desktop
