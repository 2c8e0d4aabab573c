#pragma once
// Reads back the decision of a gate that is no longer pending, so that an
// agent asking again about a tool use that was already decided gets that
// decision instead of waiting for one that can never come. An allow reads
// back without a replacement input (none is stored).
//
// Takes "gate db lock" for its one statement; any thread.
#include <memory>
#include <optional>
#include <string_view>

#include "gate/decision.h"
#include "store/locked_database.h"
#include "util/result.h"

namespace kelm::gate {

// None while the gate is pending or when no gate carries the tool use id.
Result<std::optional<GateDecision>> stored_decision(store::LockedDatabase& db,
                                                    std::string_view tool_use_id);

}  // namespace kelm::gate
