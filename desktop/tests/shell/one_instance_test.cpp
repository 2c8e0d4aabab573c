// One program per data folder, with the real program under Xvfb and D-Bus:
// a second start on a folder shows and focuses the first program's window
// and ends without touching the folder's data; programs with folders of their
// own run side by side on one session; a holder that cannot be reached ends
// the second start with a message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell_api/instance_lock.h"
#include "temp_dir.h"

extern char** environ;

namespace kelm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kProgram = KELM_BINARY_DIR "/desktop/kelm";

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The real program on a data home of its own, its stderr in a file.
class Program {
 public:
  Program(const fs::path& data_home, const fs::path& log) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("XDG_DATA_HOME=" + data_home.string());
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    env.push_back("NO_COLOR=1");
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = kProgram;
    char* argv[] = {program.data(), nullptr};
    if (::posix_spawn(&pid_, kProgram, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (pid_ <= 0 || code_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  pid_t pid() const { return pid_; }

  // The exit code once the program has ended, waiting at most `timeout`.
  std::optional<int> wait_exit(std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!code_ && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    return code_;
  }

  bool running() {
    if (code_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return false;
    }
    return true;
  }

  // How many windows of the program are mapped.
  int visible_windows() const {
    const std::string command =
        "xdotool search --onlyvisible --pid " + std::to_string(pid_) + " 2>/dev/null | wc -l";
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) return -1;
    int count = -1;
    if (std::fscanf(out, "%d", &count) != 1) count = -1;
    ::pclose(out);
    return count;
  }

  bool wait_visible(bool visible, std::chrono::seconds timeout = 60s) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if ((visible_windows() > 0) == visible) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  void hide_windows() const {
    const std::string command = "xdotool search --onlyvisible --pid " + std::to_string(pid_) +
                                " | xargs -r -n1 xdotool windowunmap";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> code_;
};

class OneInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool missing";
    ASSERT_TRUE(fs::exists(kProgram)) << kProgram;
  }
  static fs::path data_folder(const fs::path& home) { return home / "com.dravo-labs.kelm"; }
  static std::string startups(const fs::path& home) {
    return read_text(data_folder(home) / "logs" / "kelm.log");
  }

  testing::TempDir dir_;
};

TEST_F(OneInstanceTest, ASecondStartShowsTheFirstWindowAndEndsWithoutTouchingItsData) {
  const fs::path one = dir_ / "one";
  const fs::path other = dir_ / "other";
  Program first(one, dir_ / "first.log");
  ASSERT_TRUE(first.wait_visible(true)) << read_text(dir_ / "first.log");
  // A program with a folder of its own runs beside it on the same session.
  Program beside(other, dir_ / "beside.log");
  ASSERT_TRUE(beside.wait_visible(true)) << read_text(dir_ / "beside.log");
  first.hide_windows();
  ASSERT_TRUE(first.wait_visible(false));

  Program second(one, dir_ / "second.log");
  EXPECT_EQ(second.wait_exit(60s), 0) << read_text(dir_ / "second.log");
  EXPECT_NE(read_text(dir_ / "second.log").find("its window was brought to the front"),
            std::string::npos)
      << read_text(dir_ / "second.log");
  EXPECT_TRUE(first.wait_visible(true)) << "the first window was not shown again";
  EXPECT_EQ(count_of(startups(one), "kelm стартует"), 1u) << "the second start ran start-up";
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(beside.running());

  // SIGTERM ends a program as closing its window does.
  ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
  ASSERT_EQ(::kill(beside.pid(), SIGTERM), 0);
  EXPECT_EQ(first.wait_exit(60s), 0);
  EXPECT_EQ(beside.wait_exit(60s), 0);
}

TEST_F(OneInstanceTest, AHolderThatCannotBeReachedEndsTheSecondStartWithAMessage) {
  const fs::path home = dir_ / "held";
  // This test process holds the folder, and is no kelm on the session bus.
  auto held = shell::InstanceLock::acquire(data_folder(home));
  ASSERT_TRUE(held) << held.error().text;
  Program second(home, dir_ / "second.log");
  EXPECT_EQ(second.wait_exit(60s), 1);
  const std::string said = read_text(dir_ / "second.log");
  EXPECT_NE(said.find("another kelm (pid " + std::to_string(::getpid()) +
                      ") runs with the data "
                      "folder " +
                      data_folder(home).string() + " and its window cannot be reached"),
            std::string::npos)
      << said;
  EXPECT_FALSE(fs::exists(data_folder(home) / "registry.db"))
      << "the second start opened the stores";
}

TEST(InstanceLock, OneHolderPerFolderNamedInTheFile) {
  testing::TempDir dir;
  auto first = shell::InstanceLock::acquire(dir / "a");
  ASSERT_TRUE(first) << first.error().text;
  auto second = shell::InstanceLock::acquire(dir / "a");
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().held);
  EXPECT_EQ(second.error().holder, ::getpid());
  EXPECT_TRUE(shell::InstanceLock::acquire(dir / "b")) << "another folder is free";
  { auto moved = std::move(*first); }
  EXPECT_TRUE(shell::InstanceLock::acquire(dir / "a")) << "released with its holder";
}

}  // namespace
}  // namespace kelm
