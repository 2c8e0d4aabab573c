/*
 * Starts small shell scripts in place of the real opener and watches what they leave behind: a
 * file with their arguments or pid, and their process entry. Each script writes under a `.tmp`
 * name and then renames it, so a file that exists is complete, which wait_for_file() relies on.
 */
#include "selvo/xdg_opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "temp_dir.h"

namespace kelm::selvo {
namespace {

std::string wait_for_file(const std::filesystem::path& path) {
  // Gives up after about 10 s. A missing file then reads as an empty string, so the caller's check
  // fails.
  for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(XdgOpener, PassesTheAddressAsTheOnlyArgumentWithoutAShell) {
  kelm::testing::TempDir dir;
  const auto out = dir / "args";
  const auto script = dir.write("fake-xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" +
                                                     out.string() + ".tmp'\nmv '" + out.string() +
                                                     ".tmp' '" + out.string() + "'\n");
  ::chmod(script.c_str(), 0755);
  // If a shell ever read this address, the `$(touch ...)` part would create the file `pwned`.
  const std::string address =
      "https://x.test/?a=1&b=$(touch " + (dir / "pwned").string() + ")`id`; echo 'q' \"r\"";
  XdgOpener opener(script.string());
  ASSERT_TRUE(opener.open(address));
  // printf repeats its format for each argument: first the argument count, then the address, each
  // followed by a bar.
  EXPECT_EQ(wait_for_file(out), "1|" + address + "|");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

// An opener that ends at once is reaped at once, not at the next open.
TEST(XdgOpener, EachOpenerIsReapedWhenItEnds) {
  kelm::testing::TempDir dir;
  const auto pid_file = dir / "pid";
  const auto script =
      dir.write("fake-xdg-open", "#!/bin/sh\necho $$ > '" + pid_file.string() + ".tmp'\nmv '" +
                                     pid_file.string() + ".tmp' '" + pid_file.string() + "'\n");
  ::chmod(script.c_str(), 0755);
  XdgOpener opener(script.string());
  ASSERT_TRUE(opener.open("https://x.test/"));
  const std::string pid = wait_for_file(pid_file);
  ASSERT_FALSE(pid.empty());
  // echo ended the pid with a newline, which must not become part of the path.
  const auto proc = std::filesystem::path("/proc") / pid.substr(0, pid.find('\n'));
  // A zombie keeps its /proc entry until it is reaped.
  for (int i = 0; i < 1000 && (std::filesystem::exists(proc) || opener.running() > 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(std::filesystem::exists(proc)) << "the opener was not reaped";
  EXPECT_EQ(opener.running(), 0u);
}

TEST(XdgOpener, MissingProgramFails) {
  XdgOpener opener("/nonexistent/xdg-open");
  // The missing program is reported by open() itself.
  auto st = opener.open("https://x.test/");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message.find("No such file or directory"), std::string::npos)
      << st.error().message;
}

}  // namespace
}  // namespace kelm::selvo
