/*
 * Plans the work on open issues in two stages. plan_fanout groups them by product label and puts
 * blockers inside a group first, setting aside issues without a known product. plan_waves takes
 * those groups and the leftovers and schedules across groups: an issue goes into a wave after its
 * in-fan blockers, or stays out of the waves when an open blocker lies outside the fan. A
 * dependency cycle stops neither stage; both take what is left and finish.
 */
#include "fanout/fanout.h"

#include <algorithm>
#include <map>
#include <set>

#include "util/env.h"

namespace kelm::fanout {

using linear::LinearIssue;

namespace {

bool contains(const std::set<std::string>& set, const std::string& value) {
  return set.find(value) != set.end();
}

// Blocked issues follow the issues of the same group that block them. Each
// pass places what is free, so an issue may follow one placed earlier in the
// same pass; a pass that places nothing ends a cycle by taking the rest in
// input order.
std::vector<LinearIssue> order_by_blockers(std::vector<LinearIssue> remaining) {
  // Only identifiers in this set can hold an issue back here; blockers elsewhere are left to
  // plan_waves. With input A, B, C and A blocked by B, the first pass places B and C and the
  // second A.
  std::set<std::string> in_group;
  for (const auto& issue : remaining) in_group.insert(issue.identifier);
  std::set<std::string> placed;
  std::vector<LinearIssue> ordered;
  while (!remaining.empty()) {
    std::vector<LinearIssue> waiting;
    bool placed_any = false;
    for (auto& issue : remaining) {
      const bool blocked = std::any_of(
          issue.blocked_by.begin(), issue.blocked_by.end(), [&](const std::string& blocker) {
            return contains(in_group, blocker) && !contains(placed, blocker);
          });
      if (blocked) {
        waiting.push_back(std::move(issue));
      } else {
        // The identifier has to be noted before the issue is moved, since a moved-from string has
        // no dependable content.
        placed.insert(issue.identifier);
        ordered.push_back(std::move(issue));
        placed_any = true;
      }
    }
    if (!placed_any) {
      for (auto& issue : waiting) ordered.push_back(std::move(issue));
      break;
    }
    remaining = std::move(waiting);
  }
  return ordered;
}

// An issue waiting for its wave. The pointers borrow from the groups given to plan_waves, so those
// must stay unchanged while it runs; the blocker list is owned and later moves into the wave item.
struct Pending {
  const LinearIssue* issue;
  const FanoutGroup* group;
  std::vector<std::string> in_fan_blockers;
};

}  // namespace

std::optional<std::string> repo_for_product(std::string_view product) {
  for (const auto& row : PRODUCT_REPOS) {
    if (row.product == product) return std::string(row.repo);
  }
  return std::nullopt;
}

std::filesystem::path fanout_base(const util::EnvLookup& env) {
  if (auto base = env("KELM_REPO_BASE"); base && !base->empty()) return *base;
  if (auto home = env("HOME")) return std::filesystem::path(*home) / "projects";
  return ".";
}

FanoutPlan plan_fanout(const std::vector<LinearIssue>& issues, const util::EnvLookup& env) {
  FanoutPlan plan;
  std::map<std::string, std::vector<LinearIssue>> by_product;  // byte order of keys
  for (const auto& issue : issues) {
    if (!linear::is_open_issue_state(issue.state_type)) continue;
    // The first label that names a known product decides, so an issue with two product labels
    // lands in one group only.
    auto label = std::find_if(issue.labels.begin(), issue.labels.end(),
                              [](const std::string& l) { return repo_for_product(l).has_value(); });
    if (label == issue.labels.end()) {
      plan.unassigned.push_back(issue);
    } else {
      by_product[*label].push_back(issue);
    }
  }
  const std::filesystem::path base = fanout_base(env);
  for (auto& [product, product_issues] : by_product) {
    FanoutGroup group;
    group.product = product;
    // Each key is a label that repo_for_product accepted above, so the optional holds a value.
    group.repo = *repo_for_product(product);
    group.dir = base / group.repo;
    group.issues = order_by_blockers(std::move(product_issues));
    plan.groups.push_back(std::move(group));
  }
  return plan;
}

WavePlan plan_waves(const std::vector<FanoutGroup>& groups,
                    const std::vector<LinearIssue>& unassigned) {
  // The fan includes the unassigned issues, so a blocker among them counts as inside although it
  // never gets a wave.
  std::set<std::string> fan;
  for (const auto& group : groups) {
    for (const auto& issue : group.issues) fan.insert(issue.identifier);
  }
  for (const auto& issue : unassigned) fan.insert(issue.identifier);

  WavePlan plan;
  std::vector<WaveItem> held_back;
  std::vector<Pending> pending;
  for (const auto& group : groups) {
    for (const auto& issue : group.issues) {
      std::vector<std::string> inside;
      std::vector<std::string> outside;
      for (auto& blocker : linear::open_blockers(issue.blockers)) {
        (contains(fan, blocker) ? inside : outside).push_back(std::move(blocker));
      }
      // One outside blocker is enough to keep an issue out of the waves, and the item then lists
      // only the outside ones.
      if (!outside.empty()) {
        held_back.push_back(WaveItem{issue, group.repo, group.product, std::move(outside), -1,
                                     Placement::kOutsideBlocked});
      } else {
        pending.push_back(Pending{&issue, &group, std::move(inside)});
      }
    }
  }

  std::set<std::string> placed;
  std::int32_t wave = 0;
  while (!pending.empty()) {
    std::vector<Pending> ready;
    std::vector<Pending> waiting;
    for (auto& entry : pending) {
      // all_of is true for an empty list, so issues without in-fan blockers are free in the first
      // round. If B waits for A and C for B, they get waves 0, 1 and 2.
      const bool free = std::all_of(entry.in_fan_blockers.begin(), entry.in_fan_blockers.end(),
                                    [&](const std::string& b) { return contains(placed, b); });
      (free ? ready : waiting).push_back(std::move(entry));
    }
    if (ready.empty()) {
      // A stalled round (a cycle, or blockers that never get a wave) takes
      // everything left, so the plan always ends.
      ready = std::move(waiting);
      // A moved-from vector may hold anything; clearing it makes pending empty below, which ends
      // the loop.
      waiting.clear();
    }
    std::vector<WaveItem> this_wave;
    for (auto& entry : ready) {
      this_wave.push_back(WaveItem{*entry.issue, entry.group->repo, entry.group->product,
                                   std::move(entry.in_fan_blockers), wave,
                                   wave == 0 ? Placement::kFirstWave : Placement::kLaterWave});
    }
    // Only after the whole round: entries of one round never release each other.
    for (const auto& item : this_wave) placed.insert(item.issue.identifier);
    // The items are copied here because the next statement moves the wave away.
    plan.items.insert(plan.items.end(), this_wave.begin(), this_wave.end());
    plan.waves.push_back(std::move(this_wave));
    ++wave;
    pending = std::move(waiting);
  }
  for (auto& item : held_back) plan.items.push_back(std::move(item));
  for (const auto& issue : unassigned) {
    plan.items.push_back(WaveItem{issue, "", "", {}, -1, Placement::kUnassigned});
  }
  // wave is one past the last round, so a plan without rounds gives -1.
  plan.last_wave = wave - 1;
  return plan;
}

}  // namespace kelm::fanout
