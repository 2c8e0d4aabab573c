#pragma once
// The bodies of the session commands, split by what they work on, and the
// helpers they share. Internal to the session command group; registered by
// define_session_commands. Each body runs on the thread the dispatcher gives
// it (the GUI thread for rename_session, toggle_archive and session_events,
// a task for the others).
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "orchestrator/snapshot.h"

namespace kelm::desktop::session_bodies {

inline constexpr const char* kDefaultDenial = "Оператор отклонил — предложи и сделай иначе.";
inline constexpr const char* kStoppedText = "прервано оператором";
inline constexpr const char* kResumedText = "возобновлено после перезапуска";
inline constexpr const char* kNoAgentSessionId =
    "resume: у сессии нет сохранённого claude session_id";
inline constexpr const char* kResumePrompt =
    "Сессию переоткрыли после перезапуска kelm. Дай краткую сводку (3–5 строк): что уже "
    "сделано, что в работе, на чём остановились. После сводки остановись и жди — не продолжай "
    "работу без явной команды.";

// The engine's current Snapshot, read without waiting and without marking it
// seen; an empty one when the channel has nothing.
orchestrator::Snapshot current_snapshot(const AppState& state);

// Whether the key has a live entry: queued, starting, running, idle or
// waiting for approval (not ended).
bool has_live_session(const orchestrator::Snapshot& snapshot, const std::string& key);

// Keys of the entries, in any state, that key_matches the id, in snapshot order.
std::vector<std::string> matching_keys(const orchestrator::Snapshot& snapshot,
                                       const std::string& id);

// True when the text holds something besides Unicode white space.
bool has_content(const std::string& text);

// Registry: session_record_commands.cpp.
shell::CommandResult create_draft(const CommandContext& ctx, const CommandArgs& args);
shell::CommandResult set_session_target(const CommandContext& ctx, const CommandArgs& args);
shell::CommandResult rename_session(const CommandContext& ctx, const CommandArgs& args);
shell::CommandResult toggle_archive(const CommandContext& ctx, const CommandArgs& args);
shell::CommandResult session_events(const CommandContext& ctx, const CommandArgs& args);

// Engine orders: session_order_commands.cpp.
shell::CommandResult send_input(const CommandContext& ctx, const CommandArgs& args);
shell::CommandResult resolve_gate(const CommandContext& ctx, const CommandArgs& args);
shell::CommandResult set_autonomy(const CommandContext& ctx, const CommandArgs& args);
shell::CommandResult stop_session(const CommandContext& ctx, const CommandArgs& args);
shell::CommandResult delete_session(const CommandContext& ctx, const CommandArgs& args);

// session_resume.cpp.
shell::CommandResult resume_session(const CommandContext& ctx, const CommandArgs& args);

}  // namespace kelm::desktop::session_bodies
