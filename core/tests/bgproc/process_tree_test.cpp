/*
 * Checks the walks over a child-to-parent process map, the choice of a label for a background
 * process, and the JSON text of a process record. The tree tests turn a table of pid and ppid
 * pairs into a map and query that map. The label test first collects candidate commands from event
 * lines and then matches command lines against them, so the result of the first step feeds the
 * second. No state is shared between the tests.
 */
#include "bgproc/process_tree.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bgproc/background_labels.h"
#include "bgproc/bg_commands.h"

namespace kelm::bgproc {
namespace {

// Sets just the two ids and leaves the rest of the entry at its defaults, which is enough to
// describe a tree.
ProcessEntry entry(std::uint32_t pid, std::uint32_t ppid) {
  ProcessEntry e;
  e.pid = pid;
  e.ppid = ppid;
  return e;
}

// Takes a copy and sorts it, so the tests fix which pids are found but not the order in which the
// walk meets them.
std::vector<std::uint32_t> sorted(std::vector<std::uint32_t> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(ProcessTree, DescendantsOfARootOnceEachWithoutTheRoot) {
  // The tree is 1 over 10 and 20, 10 over 11 and 12, 11 over 13, and 20 over 21, so 13 is reached
  // from 10 only through 11.
  const ProcessSnapshot table = {entry(1, 0),   entry(10, 1), entry(11, 10), entry(12, 10),
                                 entry(13, 11), entry(20, 1), entry(21, 20)};
  const ParentMap parents = process_parent_map(table);
  EXPECT_FALSE(parents.contains(1)) << "a process without parent is not in the map";
  EXPECT_EQ(sorted(process_descendants(parents, 10)), (std::vector<std::uint32_t>{11, 12, 13}));
  EXPECT_TRUE(process_descendants(parents, 13).empty());
  EXPECT_TRUE(process_descendants(parents, 99).empty());
  EXPECT_TRUE(is_below(parents, 13, 10));
  EXPECT_TRUE(is_below(parents, 13, 1));
  EXPECT_FALSE(is_below(parents, 10, 10)) << "the root is not below itself";
  EXPECT_FALSE(is_below(parents, 21, 10));
  EXPECT_FALSE(is_below(parents, 99, 10));
  EXPECT_FALSE(is_below({}, 13, 10));
  // An unknown pid is ignored, so three wanted pids give two entries.
  EXPECT_EQ(filter_processes_by_pid(table, {12, 21, 99}).size(), 2u);
}

TEST(ProcessTree, ParentCycleEndsTheWalks) {
  // Each process is the other's parent, so a walk upwards never runs out of parents and must stop
  // by itself. Downwards from 5 it finds 6 and then 5 again, which is the root and stays out of
  // the result.
  const ParentMap cycle = {{5, 6}, {6, 5}};
  EXPECT_FALSE(is_below(cycle, 5, 7));
  EXPECT_EQ(sorted(process_descendants(cycle, 5)), (std::vector<std::uint32_t>{6}));
}

TEST(BackgroundLabels, CandidatesFromBackgroundBashUsesInOrder) {
  // Of the six uses in the first event two qualify: the name must be Bash, the command a string
  // and the flag a JSON true, not the string "true". The user event, the plain text content and
  // the broken line are skipped without ending the scan, as "run" from the last event shows.
  const std::vector<std::string> events = {
      R"({"kind":"assistant","message":{"content":[)"
      R"({"type":"tool_use","name":"Bash","input":{"command":"npm run dev","run_in_background":true}},)"
      R"({"type":"tool_use","name":"Bash","input":{"command":"ls","run_in_background":false}},)"
      R"({"type":"tool_use","name":"Bash","input":{"command":"x","run_in_background":"true"}},)"
      R"({"type":"tool_use","name":"Read","input":{"command":"y","run_in_background":true}},)"
      R"({"type":"tool_use","name":"Bash","input":{"command":5,"run_in_background":true}},)"
      R"({"type":"tool_use","name":"Bash","input":{"command":"","run_in_background":true}}]}})",
      R"({"kind":"user","message":{"content":[{"type":"tool_use","name":"Bash","input":{"command":"u","run_in_background":true}}]}})",
      R"({"kind":"assistant","message":{"content":"text"}})",
      "{broken",
      R"({"kind":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","input":{"command":"run","run_in_background":true}}]}})",
  };
  const auto candidates = background_commands(events);
  EXPECT_EQ(candidates, (std::vector<std::string>{"npm run dev", "", "run"}));

  struct Row {
    std::vector<std::string> cmd;
    std::optional<std::string> label;
  };
  // A candidate matches when it occurs inside the joined command line: "node npm run dev" contains
  // "npm run dev". It contains "run" as well, but the expected label is the candidate that comes
  // earlier in the list.
  const std::vector<Row> rows = {
      {{"sh", "-c", "npm run dev"}, "npm run dev"},
      {{"node", "npm", "run", "dev"}, "npm run dev"},  // arguments joined by single blanks
      {{"cargo", "run"}, "run"},
      {{"sleep", "1"}, std::nullopt},  // the empty candidate never matches
      {{}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.cmd));
    EXPECT_EQ(background_label(row.cmd, candidates), row.label);
  }
}

TEST(BgProcessJson, KeysInDeclaredOrder) {
  BgProcess p{7, 3, "sh", {"sh", "-c", "x"}, 1700000000, std::nullopt, false};
  // Comparing the dumped text instead of parsed JSON makes the key order part of the check. A
  // missing label is written as null, not left out.
  EXPECT_EQ(to_json(p).dump(),
            R"({"pid":7,"ppid":3,"name":"sh","cmd":["sh","-c","x"],"start_time":1700000000,)"
            R"("label":null,"background":false})");
  p.label = "x";
  p.background = true;
  EXPECT_EQ(to_json(std::vector<BgProcess>{p}).dump(),
            R"([{"pid":7,"ppid":3,"name":"sh","cmd":["sh","-c","x"],"start_time":1700000000,)"
            R"("label":"x","background":true}])");
}

}  // namespace
}  // namespace kelm::bgproc
