/*
 * Exercises setting, reading and deleting secrets in the store of the running session, and reading
 * on a bus that has no such store. The ordinary tests use names unique to this process and delete
 * them in teardown. For the unreachable store the binary starts itself again as a child with
 * another bus address. The child reads one entry, prints the outcome and exits during static
 * initialisation, and the parent compares the text it left in a file.
 */
#include "selvo/secret_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include "temp_dir.h"

extern char** environ;

namespace kelm::selvo {
namespace {

// When the test binary is started as a probe (see below), it reads one entry
// and prints what it got, before any test runs.
const int kProbe = [] {
  // Without the variable this is an ordinary test run and the constant is simply 0.
  const char* name = std::getenv("KELM_SELVO_SECRET_PROBE");
  if (name == nullptr) return 0;
  auto value = secret_get_blocking(name);
  // A missing entry prints `value:(none)`, a failed read `error:` and its message; the test on the
  // parent's side matches that prefix.
  std::cout << (value ? "value:" + value->value_or("(none)") : "error:" + value.error().message)
            << std::flush;
  // _Exit runs no destructors or exit handlers and so would not flush the stream, hence the
  // explicit flush above.
  std::_Exit(0);
}();

// Names unique to this run, so entries left by an interrupted run never meet.
std::string unique_name(const std::string& key) {
  // Built once per process. The pid separates runs going on side by side, the clock reading a
  // later run that happens to get the same pid.
  static const std::string run =
      std::to_string(::getpid()) + "-" +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  return "kelm:test:" + run + ":" + key;
}

class SecretStoreTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Some entries were never stored or are already deleted; the result is ignored, and deleting a
    // missing entry succeeds anyway.
    for (const auto& name : used_) (void)secret_delete_blocking(name);
  }
  std::string name(const std::string& key) {
    // Recorded before the test stores anything, so teardown finds the entry even when an assertion
    // ends the test early.
    used_.push_back(unique_name(key));
    return used_.back();
  }
  std::vector<std::string> used_;
};

TEST_F(SecretStoreTest, MissingEntryReadsAsNone) {
  auto value = secret_get(name("never-stored"));
  ASSERT_TRUE(value) << value.error().message;
  EXPECT_EQ(*value, std::nullopt);
}

TEST_F(SecretStoreTest, SetGetAndReplace) {
  const std::string n = name("dravo_access");
  ASSERT_TRUE(secret_set(n, "first"));
  EXPECT_EQ(secret_get(n).value(), "first");
  ASSERT_TRUE(secret_set(n, "second"));
  EXPECT_EQ(secret_get(n).value(), "second");
}

TEST_F(SecretStoreTest, ValuesKeepEveryByte) {
  const std::string n = name("odd-value");
  // The explicit length carries the string past the NUL, where a plain C string would stop after 8
  // bytes. With the 5000 further bytes the value is 5016 bytes long.
  const std::string value = std::string("line\nnul\0tail Я ", 16) + std::string(5000, 'x');
  ASSERT_TRUE(secret_set(n, value));
  EXPECT_EQ(secret_get(n).value(), value);
  ASSERT_TRUE(secret_set(n, ""));
  // An empty value reads back as an empty string, not as a missing entry.
  EXPECT_EQ(secret_get(n).value(), "");
}

TEST_F(SecretStoreTest, NamesAreUsedVerbatim) {
  const std::string plain = name("verbatim");
  const std::string blank = " " + plain;
  // This name was not made by name(), so it is added by hand for teardown.
  used_.push_back(blank);
  ASSERT_TRUE(secret_set(plain, "plain"));
  ASSERT_TRUE(secret_set(blank, "blank"));
  EXPECT_EQ(secret_get(plain).value(), "plain");
  EXPECT_EQ(secret_get(blank).value(), "blank");
  ASSERT_TRUE(secret_delete(blank));
  EXPECT_EQ(secret_get(plain).value(), "plain");
  EXPECT_EQ(secret_get(blank).value(), std::nullopt);
}

TEST_F(SecretStoreTest, DeleteRemovesAndSucceedsTwice) {
  const std::string n = name("dravo_refresh");
  ASSERT_TRUE(secret_set(n, "r"));
  EXPECT_TRUE(secret_delete(n));
  EXPECT_EQ(secret_get(n).value(), std::nullopt);
  EXPECT_TRUE(secret_delete(n));
}

TEST_F(SecretStoreTest, OverlappingCallsOnDifferentEntries) {
  std::vector<std::string> names;
  // All names are made before the first thread starts, because name() appends to used_ without a
  // lock. The threads hold references into `names`, which therefore must not grow until they are
  // joined.
  for (int i = 0; i < 4; ++i) names.push_back(name("parallel-" + std::to_string(i)));
  std::vector<std::thread> threads;
  for (const auto& n : names) {
    threads.emplace_back([&n] {
      EXPECT_TRUE(secret_set(n, "v-" + n));
      EXPECT_EQ(secret_get(n).value(), "v-" + n);
      EXPECT_TRUE(secret_delete(n));
    });
  }
  for (auto& t : threads) t.join();
}

TEST(SecretEntry, NameWithNulIsRefusedBeforeTheStore) {
  // 14 counts the NUL and the `b` behind it: "kelm:dravo:a" is 12 bytes. The error text is checked
  // only up to the NUL.
  const std::string name("kelm:dravo:a\0b", 14);
  for (auto error : {secret_get(name).error().message, secret_set(name, "v").error().message,
                     secret_delete(name).error().message}) {
    EXPECT_TRUE(error.starts_with("keychain entry 'kelm:dravo:a")) << error;
  }
}

// A private session bus on which nothing provides the Secret Service (no
// service files, so nothing is started on demand).
class BusWithoutSecrets {
 public:
  BusWithoutSecrets() {
    const auto config = dir_.write("bus.conf", R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" + (dir_ / "bus").string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    std::string program = "dbus-daemon";
    std::string config_arg = "--config-file=" + config.string();
    // Keeps the daemon in the spawned process, so pid_ is the one to signal and reap.
    std::string nofork = "--nofork";
    char* argv[] = {program.data(), config_arg.data(), nofork.data(), nullptr};
    // On failure pid_ goes back to -1, which ready() and the destructor take as no daemon.
    if (::posix_spawnp(&pid_, "dbus-daemon", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    // Waits up to 500 times 10 ms, about 5 s, for the socket file to appear. A timeout is not
    // reported here; ready() shows it.
    for (int i = 0; i < 500 && !std::filesystem::exists(dir_ / "bus"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~BusWithoutSecrets() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return pid_ > 0 && std::filesystem::exists(dir_ / "bus"); }
  std::string address() const { return "unix:path=" + (dir_ / "bus").string(); }

 private:
  kelm::testing::TempDir dir_;
  pid_t pid_ = -1;
};

// Runs this test binary as a probe with the given session bus.
std::string probe(const std::string& bus, const std::string& name) {
  kelm::testing::TempDir dir;
  const auto out = dir / "out";
  std::vector<std::string> env_text = {"KELM_SELVO_SECRET_PROBE=" + name,
                                       "DBUS_SESSION_BUS_ADDRESS=" + bus};
  for (char** e = environ; *e != nullptr; ++e) {
    // 25 is the length of the name with its equals sign. The inherited address is left out so the
    // child sees only the one given above.
    if (std::strncmp(*e, "DBUS_SESSION_BUS_ADDRESS=", 25) != 0) env_text.emplace_back(*e);
  }
  std::vector<char*> env;
  // Pointers are taken only once env_text is complete; a later push_back could move the strings
  // and leave them dangling.
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 is the child's standard output, so what the probe prints lands in the file.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string self = "/proc/self/exe";
  char* argv[] = {self.data(), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return "spawn failed";
  ::waitpid(pid, nullptr, 0);
  // The child has ended by now, so the file holds its whole output.
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SecretStoreUnreachable, ReadingFailsWithTheStepAndTheClientText) {
  BusWithoutSecrets bus;
  ASSERT_TRUE(bus.ready()) << "dbus-daemon did not start";
  const std::string out = probe(bus.address(), "kelm:dravo:dravo_access");
  EXPECT_TRUE(out.starts_with("error:keychain get 'kelm:dravo:dravo_access': ")) << out;
  // The client's text is only searched for the service name, since the rest of its wording is not
  // set by this code.
  EXPECT_NE(out.find("org.freedesktop.secrets"), std::string::npos) << out;
}

}  // namespace
}  // namespace kelm::selvo
