#pragma once
// Fan-out of an approved plan: the target's open issues grouped by product,
// each product mapped to its repository, and the issues scheduled into waves
// by their open blockers. Pure functions over plain values (plan_fanout also
// reads KELM_REPO_BASE and HOME through the lookup it is given); any thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "linear/issue.h"
#include "util/env.h"

namespace kelm::fanout {

// Product key (matched exactly against issue labels) and its repository.
struct ProductRepo {
  std::string_view product;
  std::string_view repo;
};

inline constexpr ProductRepo PRODUCT_REPOS[] = {
    {"tovik", "tovik"},       {"selvo", "dravo-selvo"}, {"mirrel", "dravo-mirrel"},
    {"brask", "dravobrask"},  {"quenn", "dravo-quenn"}, {"ulv", "dravo-ulvsight"},
    {"tessa", "dravo-tessa"}, {"palto", "dravo"},       {"pellion", "dravo-pellion"},
};

std::optional<std::string> repo_for_product(std::string_view product);

struct FanoutGroup {
  std::string repo;
  std::string product;
  std::filesystem::path dir;                // the repository folder under the fan-out base
  std::vector<linear::LinearIssue> issues;  // blockers inside the group come first
};

struct FanoutPlan {
  std::vector<FanoutGroup> groups;              // by product key, byte order
  std::vector<linear::LinearIssue> unassigned;  // open issues without a product label
};

enum class Placement : std::uint8_t {
  kFirstWave = 0,
  kLaterWave = 1,
  kOutsideBlocked = 2,  // held back by open blockers outside the fan
  kUnassigned = 3,
};

struct WaveItem {
  linear::LinearIssue issue;
  std::string repo;     // empty for unassigned items
  std::string product;  // empty for unassigned items
  // In-fan open blockers for wave items; the outside ones for held-back
  // items; none for unassigned ones.
  std::vector<std::string> blockers;
  std::int32_t wave = -1;
  Placement placement = Placement::kUnassigned;
};

struct WavePlan {
  // Wave 0 first, then later waves, then held-back, then unassigned items.
  std::vector<WaveItem> items;
  std::vector<std::vector<WaveItem>> waves;  // none is empty
  std::int32_t last_wave = -1;
};

// KELM_REPO_BASE when set and not empty, else HOME joined with "projects",
// else ".".
std::filesystem::path fanout_base(const util::EnvLookup& env = util::process_env());

FanoutPlan plan_fanout(const std::vector<linear::LinearIssue>& issues,
                       const util::EnvLookup& env = util::process_env());

WavePlan plan_waves(const std::vector<FanoutGroup>& groups,
                    const std::vector<linear::LinearIssue>& unassigned);

}  // namespace kelm::fanout
