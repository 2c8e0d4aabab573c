/*
 * Reads a set of prepared paths through read_guarded_file and compares either the content or the
 * error text, covering the size cap, file types and the handling of symbolic links.
 */
#include "util/guarded_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "temp_dir.h"

namespace kelm::util {
namespace {

namespace fs = std::filesystem;

TEST(GuardedFile, ReadsOnlyRegularFilesWithinTheCap) {
  kelm::testing::TempDir dir;
  dir.write("small", "abcd");
  dir.write("big", "abcde");
  fs::create_directories(dir / "folder");
  // Nothing writes to this fifo, so a plain blocking open for reading would hang the test instead
  // of giving an error.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "small", dir / "link");
  fs::create_symlink("/dev/zero", dir / "zero");
  struct Row {
    const char* name;
    bool follow_links;
    std::string want;  // the content, or "!" and the error text
  };
  const Row rows[] = {
      {"small", false, "abcd"},
      {"big", false, "!larger than 4 bytes"},
      {"folder", false, "!not a regular file"},
      {"fifo", false, "!not a regular file"},
      {"zero", true, "!not a regular file"},
      {"link", false, "!Too many levels of symbolic links"},
      {"link", true, "abcd"},
      {"missing", false, "!No such file or directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + (row.follow_links ? " followed" : ""));
    // The cap is inclusive: the four bytes of "abcd" pass and the five of "abcde" are refused.
    const FileLimits limits{4, row.follow_links};
    auto read = read_guarded_file(dir / row.name, limits);
    EXPECT_EQ(read ? *read : "!" + read.error().message, row.want);
  }
}

}  // namespace
}  // namespace kelm::util
