// The allowed-tool list of the agent sessions the system starts.
#include "workspace/plan_tools.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "env_fixture.h"
#include "temp_dir.h"

namespace kelm::desktop::testing {
namespace {

namespace fs = std::filesystem;
using Tools = std::vector<std::string>;

TEST(SplitListSetting, TrimsUnicodeSpaceAndSkipsEmptyPieces) {
  struct Case {
    const char* value;
    Tools want;
  };
  // Order and repeats are kept: " Read , Bash,,Edit ,Read" loses only the empty piece and still
  // ends with the second Read. Space inside a piece stays, as in "mcp__a b". U+0085 is trimmed in
  // its two-byte form, c2 85.
  const std::vector<Case> cases = {
      {"", {}},
      {" , ,\t", {}},
      {"Read", {"Read"}},
      {" Read , Bash,,Edit ,Read", {"Read", "Bash", "Edit", "Read"}},
      {"\u00a0Read\u3000,\u2003Bash\u2028", {"Read", "Bash"}},
      {"mcp__a b", {"mcp__a b"}},
      {"\n\r\v\f x \x85", {"x \x85"}},  // a lone byte 0x85 is no U+0085
      {"\xc2\x85x\xc2\x85", {"x"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_list_setting(c.value), c.want) << "value '" << c.value << "'";
  }
}

TEST(SafeMcpServerName, AllowsOnlyLettersDigitsUnderscoreDotDash) {
  struct Case {
    const char* name;
    bool safe;
  };
  // Letters means ASCII letters: the Cyrillic word is refused, and so is the empty name.
  for (Case c :
       {Case{"linear", true}, Case{"My_Server.v-2", true}, Case{"0", true}, Case{"", false},
        Case{"x,Bash", false}, Case{"a b", false}, Case{"semi;colon", false},
        Case{"new\nline", false}, Case{"слово", false}, Case{"x*", false}, Case{"a/b", false}}) {
    EXPECT_EQ(is_safe_mcp_server_name(c.name), c.safe) << "name '" << c.name << "'";
  }
}

TEST(McpServerTools, MalformedFilesContributeNothing) {
  kelm::testing::TempDir dir;
  struct Case {
    const char* label;
    std::string text;
    Tools want;
  };
  // Only the keys of mcpServers matter, so "beta":1 counts like an object. The result is in byte
  // order, Alpha before beta, and a repeated key counts once. Parsing is all or nothing: a stray
  // byte after the closing brace, or an invalid one in an unrelated value, costs the whole file
  // its tools.
  const std::vector<Case> cases = {
      {"servers",
       R"({"mcpServers":{"zeta":{},"Alpha":{"command":"x"},"beta":1}})",
       {"mcp__Alpha", "mcp__beta", "mcp__zeta"}},
      {"trailing white space", "{\"mcpServers\":{\"a\":{}}}\n \t", {"mcp__a"}},
      {"name twice", R"({"mcpServers":{"a":{},"a":{}}})", {"mcp__a"}},
      {"servers as list", R"({"mcpServers":["a","b"]})", {}},
      {"servers null", R"({"mcpServers":null})", {}},
      {"no servers", R"({"other":{"a":{}}})", {}},
      {"not an object", R"([{"mcpServers":{"a":{}}}])", {}},
      {"syntax error", R"({"mcpServers":{"a":{},})", {}},
      {"trailing text", R"({"mcpServers":{"a":{}}} x)", {}},
      {"two values", R"({"mcpServers":{"a":{}}}{})", {}},
      {"byte-order mark", "\xEF\xBB\xBF{\"mcpServers\":{\"a\":{}}}", {}},
      {"invalid UTF-8", "{\"mcpServers\":{\"a\":{}},\"x\":\"\xff\"}", {}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    fs::path file = dir.write(".mcp.json", c.text);
    EXPECT_EQ(mcp_server_tools(file), c.want) << c.label;
  }
  EXPECT_EQ(mcp_server_tools(dir.path() / "missing.json"), Tools{});
  EXPECT_EQ(mcp_server_tools(dir.path()), Tools{}) << "a folder";
}

// A repository's .mcp.json that is a FIFO (the read would hang) or a link
// to /dev/zero (the read would never end) gives no tools, at once.
TEST(McpServerTools, FilesThatCouldHangOrFloodTheReaderGiveNone) {
  kelm::testing::TempDir dir;
  const fs::path fifo = dir.path() / "fifo" / ".mcp.json";
  fs::create_directories(fifo.parent_path());
  // An assertion, because without the FIFO the next check would pass on a missing path and prove
  // nothing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(mcp_server_tools(fifo), Tools{});
  const fs::path zero = dir.path() / "zero" / ".mcp.json";
  fs::create_directories(zero.parent_path());
  fs::create_symlink("/dev/zero", zero);
  EXPECT_EQ(mcp_server_tools(zero), Tools{});
  // Passing false lets the reader follow links. The call above can stop at the link itself; this
  // one gets as far as the device.
  EXPECT_EQ(mcp_server_tools(zero, false), Tools{}) << "followed, it is still no regular file";
  const fs::path linked = dir.path() / "linked" / ".mcp.json";
  fs::create_directories(linked.parent_path());
  fs::create_symlink(dir.write("elsewhere.json", R"({"mcpServers":{"a":{}}})"), linked);
  EXPECT_EQ(mcp_server_tools(linked), Tools{}) << "a repository's link is not followed";
  EXPECT_EQ(mcp_server_tools(linked, false), Tools{"mcp__a"}) << "the home file's link is";
  // The same FIFO through the full plan: with no HOME and no setting, the work folder's file is
  // the only source.
  EXPECT_EQ(plan_allowed_tools(fifo.parent_path(), env_of({})), Tools{});
}

// Both files name "Shared", so a merge has a repeat to fold. Tests may rewrite either file, as
// SetUp runs anew for each.
class PlanAllowedToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("home/.claude.json",
               R"({"mcpServers":{"zeta":{},"Shared":{},"linear":{"command":"x"}}})");
    dir_.write("work/.mcp.json", R"({"mcpServers":{"Shared":{},"beta":{}}})");
  }
  fs::path home() const { return dir_.path() / "home"; }
  fs::path work() const { return dir_.path() / "work"; }

  kelm::testing::TempDir dir_;
};

// A setting that is present replaces both files, although HOME leads to a file with three servers.
// Present but empty therefore means no tools, while an absent setting means the merged list.
TEST_F(PlanAllowedToolsTest, SettingWinsEvenWhenEmpty) {
  struct Case {
    const char* value;
    Tools want;
  };
  const std::vector<Case> cases = {
      {"Read, Bash ,,Edit,Read", {"Read", "Bash", "Edit", "Read"}},
      {"", {}},
      {"  ,  ", {}},
  };
  for (const auto& c : cases) {
    auto env = env_of({{"KELM_PLAN_ALLOWED_TOOLS", c.value}, {"HOME", home().string()}});
    EXPECT_EQ(plan_allowed_tools(work(), env), c.want) << "value '" << c.value << "'";
  }
}

// "Shared" is in both files and appears once. It leads because capital letters sort before small
// ones.
TEST_F(PlanAllowedToolsTest, UnsetMergesBothFilesInByteOrderWithoutRepeats) {
  auto env = env_of({{"HOME", home().string()}});
  EXPECT_EQ(plan_allowed_tools(work(), env),
            (Tools{"mcp__Shared", "mcp__beta", "mcp__linear", "mcp__zeta"}));
}

TEST_F(PlanAllowedToolsTest, WithoutHomeOnlyTheWorkFolderCounts) {
  EXPECT_EQ(plan_allowed_tools(work(), env_of({})), (Tools{"mcp__Shared", "mcp__beta"}));
  EXPECT_EQ(plan_allowed_tools(dir_.path() / "no-such-folder", env_of({})), Tools{});
}

TEST_F(PlanAllowedToolsTest, EmptyWorkdirReadsCurrentFolder) {
  // The guard is local to the test body, so it restores the current folder before the fixture's
  // temporary folder is destroyed.
  CurrentDirGuard in(work());
  EXPECT_EQ(plan_allowed_tools("", env_of({})), (Tools{"mcp__Shared", "mcp__beta"}));
}

// A cloned repository's .mcp.json must not be able to add tools to the
// comma-joined allowed-tool list, and so slip past the approval gates.
TEST_F(PlanAllowedToolsTest, UnsafeServerNamesAreSkippedWithWarning) {
  // Five of the six names are refused; only "ok-name_1.2" passes. In the raw string \n is a JSON
  // escape, so the parsed name holds a real newline.
  dir_.write("work/.mcp.json", R"({"mcpServers":{"x,Bash":{},"ok-name_1.2":{},"a b":{},"":{},)"
                               R"("line\nbreak":{},"mcp__x,Edit":{}}})");
  // Room for 16 lines, so the five expected warnings cannot push each other out.
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  // The default logger is shared by the whole process. It is put back before the checks, so an
  // assertion that ends the test early cannot leave the capturing logger in place.
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink));

  Tools tools = plan_allowed_tools(work(), env_of({{"HOME", home().string()}}));

  spdlog::set_default_logger(previous);
  // The rewritten work file no longer has "beta" or "Shared"; "Shared" now comes from the home
  // file alone.
  EXPECT_EQ(tools, (Tools{"mcp__Shared", "mcp__linear", "mcp__ok-name_1.2", "mcp__zeta"}));
  std::vector<std::string> lines = sink->last_formatted();
  // One warning per refused name. The assertion also guards the read of lines[0] below.
  ASSERT_EQ(lines.size(), 5u);
  for (const auto& line : lines) {
    EXPECT_NE(line.find("[warning]"), std::string::npos) << line;
    EXPECT_NE(line.find("skipping MCP server"), std::string::npos) << line;
    // The only newline may be the one the log formatter adds at the end, so the newline in
    // "line\nbreak" must not be printed raw.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line per warning: " << line;
  }
  // Names are handled in byte order, so the empty one is reported first, shown as a pair of
  // quotes.
  EXPECT_NE(lines[0].find("\"\""), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace kelm::desktop::testing
