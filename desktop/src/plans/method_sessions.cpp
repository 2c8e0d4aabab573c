/*
 * Starts a method session: the lower-cased name picks the method's spec, MethodKeys issues the
 * session key, and a filled LaunchSpec goes to send_start. An unknown method fails before a key is
 * taken, and the key is returned only once the start was sent.
 */
#include "plans/method_sessions.h"

#include <algorithm>

#include "commands/app_state.h"
#include "plans/plan_prompts.h"
#include "util/text.h"
#include "workspace/launch.h"
#include "workspace/repo_folders.h"

namespace kelm::desktop {

Result<std::string> MethodKeys::next(std::string_view method, const util::Clock& clock) {
  std::int64_t ms = clock.wall_ms();
  if (ms < 0) return fail("second time provided was later than self");
  std::lock_guard lock(mu_);
  // With the last key at 1000, a call at 1000 or at 990 takes 1001, so keys keep rising even when
  // the wall clock steps back.
  if (last_ms_) ms = std::max(ms, *last_ms_ + 1);
  last_ms_ = ms;
  return "lm-" + std::string(method) + "-" + std::to_string(ms);
}

Result<std::string> start_method_session(const AppState& state, MethodKeys& keys,
                                         std::string_view method, std::string_view target,
                                         const std::optional<std::string>& repo) {
  const std::string name = util::unicode_lower(method);
  const MethodSpec* spec = find_method(name);
  if (spec == nullptr) return fail("неизвестный метод: " + name);
  auto key = keys.next(name, *state.clock);
  if (!key) return key;

  LaunchSpec launch;
  launch.key = *key;
  launch.workdir = repo_dir(repo.value_or(""));
  launch.first_message = method_first_message(*spec, target);
  launch.repo = repo.value_or("");
  launch.issue = std::string(target);
  if (auto sent = send_start(state, launch); !sent) return tl::unexpected(sent.error());
  return key;
}

}  // namespace kelm::desktop
