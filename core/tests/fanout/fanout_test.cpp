/*
 * Tests two planning stages that run one after the other. The first sorts issues into product
 * groups by label and puts blockers ahead of the issues they block; the second spreads those
 * groups over waves, with the unassigned issues passed alongside. Helpers build issues from short
 * blocker strings and flatten plans into lines of text, so a comparison covers content and order
 * together. Variables come from a lookup function instead of the process environment.
 */
#include "fanout/fanout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kelm::fanout {
namespace {

using linear::BlockerRef;
using linear::LinearIssue;

// An issue with its labels and its blockers ("ID" open, "ID:completed" with
// that state type).
LinearIssue issue(const std::string& id, std::vector<std::string> labels,
                  std::vector<std::string> blockers = {}, std::string state = "started") {
  LinearIssue out;
  out.identifier = id;
  out.title = "T " + id;
  out.state_type = std::move(state);
  out.labels = std::move(labels);
  for (const auto& blocker : blockers) {
    // Without a colon the position is npos, so substr returns the whole string and the state
    // becomes "unstarted". "Z-9:completed" splits into "Z-9" and "completed".
    const auto colon = blocker.find(':');
    BlockerRef ref{blocker.substr(0, colon),
                   colon == std::string::npos ? "unstarted" : blocker.substr(colon + 1)};
    // Both lists must name the same blockers. The identifier is copied here first because the next
    // line moves ref away.
    out.blocked_by.push_back(ref.identifier);
    out.blockers.push_back(std::move(ref));
  }
  return out;
}

// The returned function owns the map, so it stays valid after this call. A variable set to "" is
// returned as an empty string and a missing one as nullopt, a difference the folder cases rely on.
util::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto found = vars.find(std::string(name));
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

const util::EnvLookup kBase = env_of({{"KELM_REPO_BASE", "/base"}});

std::vector<std::string> ids(const std::vector<LinearIssue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) out.push_back(i.identifier);
  return out;
}

// "product:ID,ID" per group.
std::vector<std::string> groups_of(const FanoutPlan& plan) {
  std::vector<std::string> out;
  for (const auto& g : plan.groups) {
    // The repo is part of the line too, as in "tessa>dravo-tessa:A-1,A-2".
    std::string line = g.product + ">" + g.repo + ":";
    // The line ends in a colon only before the first id, which is how the loop knows to leave out
    // the comma.
    for (const auto& id : ids(g.issues)) line += (line.back() == ':' ? "" : ",") + id;
    out.push_back(line);
  }
  return out;
}

// "ID w<wave> p<placement> [blockers]" per item.
std::vector<std::string> items_of(const WavePlan& plan) {
  std::vector<std::string> out;
  for (const auto& item : plan.items) {
    // The repo stands between the id and the wave, as in "B tovik w1 p1 [A]". An issue without a
    // repo shows two blanks there, as in "U  w-1 p3 []".
    std::string line = item.issue.identifier + " " + item.repo + " w" + std::to_string(item.wave) +
                       " p" + std::to_string(static_cast<int>(item.placement)) + " [";
    for (size_t i = 0; i < item.blockers.size(); ++i) line += (i ? "," : "") + item.blockers[i];
    out.push_back(line + "]");
  }
  return out;
}

TEST(ProductRepos, TableAndLookup) {
  EXPECT_EQ(std::size(PRODUCT_REPOS), 9u);
  EXPECT_EQ(repo_for_product("selvo"), "dravo-selvo");
  EXPECT_EQ(repo_for_product("palto"), "dravo");
  EXPECT_EQ(repo_for_product("ulv"), "dravo-ulvsight");
  EXPECT_EQ(repo_for_product("brask"), "dravobrask");
  // The lookup is case-sensitive, so an issue labelled just "Selvo" ends up unassigned in the
  // grouping test below.
  EXPECT_EQ(repo_for_product("Selvo"), std::nullopt);
  EXPECT_EQ(repo_for_product(""), std::nullopt);
}

struct GroupCase {
  const char* name;
  std::vector<LinearIssue> input;
  std::vector<std::string> groups;
  std::vector<std::string> unassigned;
};

TEST(PlanFanout, GroupsAndOrder) {
  // Groups come in byte order of the product, whatever the input order. Inside a group, passes
  // over the input place each issue whose blockers in the same group are already placed. For A
  // blocked by B and B by C, given as A, B, C, the first pass places C, the second B and the third
  // A. When a pass places nothing, as in a cycle, the rest follows in input order, hence C, A, B.
  const std::vector<GroupCase> cases = {
      {"single product",
       {issue("A-1", {"tessa"}), issue("A-2", {"tessa"})},
       {"tessa>dravo-tessa:A-1,A-2"},
       {}},
      {"two products in byte order",
       {issue("A-1", {"tovik"}), issue("A-2", {"tessa"})},
       {"tessa>dravo-tessa:A-2", "tovik>tovik:A-1"},
       {}},
      {"first matching label picks the product",
       {issue("A-1", {"bug", "selvo", "tovik"}), issue("A-2", {"Selvo"}), issue("A-3", {})},
       {"selvo>dravo-selvo:A-1"},
       {"A-2", "A-3"}},
      {"completed and canceled appear nowhere",
       {issue("A-1", {"tovik"}, {}, "completed"), issue("A-2", {"tovik"}, {}, "canceled"),
        issue("A-3", {}, {}, "completed"), issue("A-4", {"tovik"}, {}, "backlog")},
       {"tovik>tovik:A-4"},
       {}},
      {"chain of blockers takes three passes",
       {issue("A", {"tovik"}, {"B"}), issue("B", {"tovik"}, {"C"}), issue("C", {"tovik"})},
       {"tovik>tovik:C,B,A"},
       {}},
      {"a blocker placed earlier in the same pass releases a later issue",
       {issue("B", {"tovik"}), issue("A", {"tovik"}, {"B"})},
       {"tovik>tovik:B,A"},
       {}},
      {"cycle keeps input order",
       {issue("A", {"tovik"}, {"B"}), issue("B", {"tovik"}, {"A"}), issue("C", {"tovik"})},
       {"tovik>tovik:C,A,B"},
       {}},
      {"blockers outside the group do not order it",
       {issue("A", {"tovik"}, {"X"}), issue("B", {"tovik"}), issue("X", {"selvo"})},
       {"selvo>dravo-selvo:X", "tovik>tovik:A,B"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FanoutPlan plan = plan_fanout(c.input, kBase);
    EXPECT_EQ(groups_of(plan), c.groups);
    EXPECT_EQ(ids(plan.unassigned), c.unassigned);
  }
}

TEST(PlanFanout, GroupFolderUnderRepoBase) {
  struct Case {
    const char* name;
    util::EnvLookup env;
    std::filesystem::path dir;
  };
  // An empty KELM_REPO_BASE counts as unset and leads to the projects folder under HOME. Without
  // HOME the base is the current directory.
  const std::vector<Case> cases = {
      {"KELM_REPO_BASE", env_of({{"KELM_REPO_BASE", "/srv/r"}, {"HOME", "/home/u"}}),
       "/srv/r/dravo-selvo"},
      {"empty KELM_REPO_BASE", env_of({{"KELM_REPO_BASE", ""}, {"HOME", "/home/u"}}),
       "/home/u/projects/dravo-selvo"},
      {"unset KELM_REPO_BASE", env_of({{"HOME", "/home/u"}}), "/home/u/projects/dravo-selvo"},
      {"no HOME", env_of({}), "./dravo-selvo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FanoutPlan plan = plan_fanout({issue("A", {"selvo"})}, c.env);
    ASSERT_EQ(plan.groups.size(), 1u);
    EXPECT_EQ(plan.groups[0].dir, c.dir);
  }
}

struct WaveCase {
  const char* name;
  std::vector<LinearIssue> input;
  // Lines in the form of items_of. In these cases placement 0 is the first wave, 1 a later wave, 2
  // an issue held back by an open blocker outside the input, and 3 an issue without a product; the
  // last two have wave -1 and come after the scheduled ones.
  std::vector<std::string> items;
  std::vector<size_t> wave_sizes;
};

TEST(PlanWaves, Schedules) {
  // Unlike the passes inside a group, a round looks only at earlier rounds: with B listed before
  // A, which it blocks, A still waits for wave 1. When no issue is ready, a stalled round takes
  // all that remain except those held back from outside. In the cycle case C goes first, then A
  // and B together, giving sizes 1 and 2. An unassigned blocker never enters a wave, so A is taken
  // by a stalled round 0 and still lists U.
  const std::vector<WaveCase> cases = {
      {"single product, no blockers",
       {issue("A", {"tovik"}), issue("B", {"tovik"})},
       {"A tovik w0 p0 []", "B tovik w0 p0 []"},
       {2}},
      {"blocker across products",
       {issue("B", {"tovik"}, {"A"}), issue("A", {"selvo"})},
       {"A dravo-selvo w0 p0 []", "B tovik w1 p1 [A]"},
       {1, 1}},
      {"chain across three waves",
       {issue("A", {"tovik"}, {"B"}), issue("B", {"selvo"}, {"C"}), issue("C", {"palto"})},
       {"C dravo w0 p0 []", "B dravo-selvo w1 p1 [C]", "A tovik w2 p1 [B]"},
       {1, 1, 1}},
      {"one round never releases its own entries",
       {issue("B", {"tovik"}), issue("A", {"tovik"}, {"B"})},
       {"B tovik w0 p0 []", "A tovik w1 p1 [B]"},
       {1, 1}},
      {"open outside blocker holds an issue back",
       {issue("A", {"tovik"}, {"Z-9"}), issue("B", {"tovik"})},
       {"B tovik w0 p0 []", "A tovik w-1 p2 [Z-9]"},
       {1}},
      {"completed outside blocker holds nothing",
       {issue("A", {"tovik"}, {"Z-9:completed", "Z-8:canceled"})},
       {"A tovik w0 p0 []"},
       {1}},
      {"cycle is taken by a stalled round",
       {issue("A", {"tovik"}, {"B"}), issue("B", {"selvo"}, {"A"}), issue("C", {"palto"})},
       {"C dravo w0 p0 []", "B dravo-selvo w1 p1 [A]", "A tovik w1 p1 [B]"},
       {1, 2}},
      {"blocker held back outside waits for a stalled round",
       {issue("A", {"tovik"}, {"Z-1"}), issue("B", {"selvo"}, {"A"}), issue("C", {"palto"})},
       {"C dravo w0 p0 []", "B dravo-selvo w1 p1 [A]", "A tovik w-1 p2 [Z-1]"},
       {1, 1}},
      {"an unassigned blocker is taken by a stalled first round",
       {issue("A", {"tovik"}, {"U"}), issue("U", {})},
       {"A tovik w0 p0 [U]", "U  w-1 p3 []"},
       {1}},
      {"nothing", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FanoutPlan fan = plan_fanout(c.input, kBase);
    // The group order carries over into each wave, which is why B of dravo-selvo comes before A of
    // tovik in the cycle case.
    const WavePlan plan = plan_waves(fan.groups, fan.unassigned);
    EXPECT_EQ(items_of(plan), c.items);
    std::vector<size_t> sizes;
    for (const auto& wave : plan.waves) sizes.push_back(wave.size());
    EXPECT_EQ(sizes, c.wave_sizes);
    // The cast comes before the subtraction so that an empty plan gives -1; subtracting from an
    // unsigned 0 would wrap first.
    EXPECT_EQ(plan.last_wave, static_cast<int>(c.wave_sizes.size()) - 1);
  }
}

}  // namespace
}  // namespace kelm::fanout
