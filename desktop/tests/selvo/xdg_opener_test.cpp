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
  const std::string address =
      "https://x.test/?a=1&b=$(touch " + (dir / "pwned").string() + ")`id`; echo 'q' \"r\"";
  XdgOpener opener(script.string());
  ASSERT_TRUE(opener.open(address));
  EXPECT_EQ(wait_for_file(out), "1|" + address + "|");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(XdgOpener, MissingProgramFails) {
  XdgOpener opener("/nonexistent/xdg-open");
  auto st = opener.open("https://x.test/");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message.find("No such file or directory"), std::string::npos)
      << st.error().message;
}

}  // namespace
}  // namespace kelm::selvo
