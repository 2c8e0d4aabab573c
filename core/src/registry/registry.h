#pragma once
// The session registry: registry.db with the operator's sessions and saved
// views. One Registry owns the file's only connection behind "registry lock";
// each operation holds the lock for its own statements only, so any thread
// may call any operation. Errors carry SQLite's text unchanged; updates and
// deletes of an id without a row change nothing and succeed.
//
// If a holder of the lock ever leaves by an exception, the next operation
// stops the process with the message "registry lock".
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "registry/session_record.h"
#include "registry/view_def.h"
#include "store/locked_database.h"
#include "store/sqlite.h"
#include "util/result.h"

namespace kelm::registry {

class Registry {
 public:
  // Wall-clock source for created_at, last_activity and session ids. It may be
  // called from any thread.
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  // Opens (creating when missing) the file, sets the pragmas, creates the
  // tables, runs the migrations (failures ignored) and resets the sessions a
  // restart interrupted (failure ignored). Fails only when opening, the
  // pragmas or the tables fail, with SQLite's text. An empty clock means the
  // system clock.
  static Result<std::unique_ptr<Registry>> open(const std::filesystem::path& file,
                                                WallClock clock = {});

  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Most recent last_activity first; equal ones by most recent created_at.
  Result<std::vector<SessionRecord>> list_sessions();
  Result<std::optional<SessionRecord>> get_session(std::string_view id);

  // A new draft with a fresh id; an empty session_type stores "task".
  // Returns the stored record.
  Result<SessionRecord> create_session(std::string_view title, std::string_view kind,
                                       std::string_view key, const std::vector<std::string>& repos,
                                       std::string_view workdir, std::string_view session_type);
  // Inserts, or overwrites every column of the row with the same id
  // (created_at included).
  Status upsert_session(const SessionRecord& record);

  // Also stamps last_activity with the current time.
  Status set_status(std::string_view id, std::string_view status_word,
                    std::string_view status_text);
  // Tab sessions, phase exec, status "executing" / "исполнение", last_activity now.
  Status mark_executing(std::string_view id);
  Status set_autonomy(std::string_view id, std::string_view autonomy);
  Status set_title(std::string_view id, std::string_view title);
  Status set_target(std::string_view id, std::string_view key, std::string_view kind);
  Status set_issue_meta(std::string_view id, const std::vector<std::string>& labels,
                        std::string_view project_name, std::string_view initiative,
                        std::string_view linear_state, int64_t priority);
  // Writes only when the stored id differs.
  Status set_claude_session_id(std::string_view id, std::string_view claude_session_id);
  Status delete_session(std::string_view id);
  // One UPDATE each, so columns that another writer changed meanwhile are
  // kept. Archive (only a row not in the archived tab): prev_status_word
  // takes status_word, status "archived", tab archived. Restore (only a row
  // in the archived tab): tab drafts for phase "plan" with prev_status_word
  // "draft", else sessions; status prev_status_word, or "paused" when empty;
  // prev_status_word emptied. Both stamp last_activity. Defined in archive.cpp.
  Status archive_session(std::string_view id);
  Status restore_session(std::string_view id);
  // Sessions executing, planning, waiting_approval or ready_for_input become
  // paused with "прервано перезапуском kelm"; prev_status_word and
  // last_activity stay. open() runs it once.
  Status reset_interrupted();

  // By position, then name.
  Result<std::vector<ViewDef>> list_views();
  // Inserts, or replaces the row with the same id.
  Status save_view(const ViewDef& view);
  // Removes the view and then its display config.
  Status delete_view(std::string_view id);
  Result<std::optional<std::string>> get_view_display(std::string_view view_id);
  Status save_view_display(std::string_view view_id, std::string_view config);

  // Whole unix seconds of the registry's clock; 0 before 1970.
  int64_t now_secs() const;

 private:
  Registry(store::Database db, WallClock clock);

  // Every operation holds the connection for its own statements only.
  template <typename Fn>
  auto with_db(Fn&& fn) {
    auto hold = db_.lock("registry lock");
    return std::forward<Fn>(fn)(hold.db());
  }

  const WallClock clock_;  // constant after construction
  store::LockedDatabase db_;
};

}  // namespace kelm::registry
