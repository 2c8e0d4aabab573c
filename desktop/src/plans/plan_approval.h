#pragma once
// approve_exit_plan_mode: carries out the operator's approval of a plan
// session's ExitPlanMode gate, either by fanning the plan out into waves of
// per-repository sessions (start_wave_runner) or by restarting the plan
// session in execution, resumed from its own conversation (in the agent's
// default permission mode) when the engine knows the agent's session id.
//
// Any thread (a command task); blocks on Linear requests and on room in the
// order queue, holding no lock across either. Returns once the continuation
// is ordered or the wave runner started.
#include <string_view>

#include "util/result.h"

namespace kelm::desktop {

struct AppState;

inline constexpr std::string_view APPROVE_PLAN_TEXT =
    "Оператор подтвердил выход из plan-режима (ExitPlanMode): план согласован. Выходи из "
    "планирования и исполняй по плану, обновляя тудушки через TodoWrite.";

Status approve_exit_plan_mode(const AppState& state, std::string_view id,
                              std::string_view tool_use_id, std::string_view mode);

}  // namespace kelm::desktop
