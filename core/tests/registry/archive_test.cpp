// Archiving and restoring a session row in one statement each.
#include <gtest/gtest.h>

#include "registry_fixture.h"

namespace kelm::registry::testing {
namespace {

// Each row is put into its starting state through upsert_session, then archived and restored at
// two different clock times, so last_activity shows which step wrote it.
TEST_F(RegistryTest, ArchiveAndRestoreRoundTripsTheStatusAndTab) {
  struct Row {
    const char* phase;
    const char* status;
    const char* tab;
    const char* restored_tab;
    const char* restored_status;
  };
  // The restored tab is worked out from the phase and the saved status, not remembered: the fourth
  // row sat in drafts but returns to sessions because its phase is exec. An empty saved status, as
  // in the last row, is restored as paused.
  const Row rows[] = {
      {"plan", "draft", "drafts", "drafts", "draft"},
      {"exec", "paused", "sessions", "sessions", "paused"},
      {"plan", "planning", "sessions", "sessions", "planning"},
      {"exec", "draft", "drafts", "sessions", "draft"},
      {"exec", "", "sessions", "sessions", "paused"},
  };
  auto& registry = open();
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.phase) + "/" + row.status + "/" + row.tab);
    auto created = registry.create_session("t", "Issue", "K-1", {}, "", "");
    ASSERT_TRUE(created);
    SessionRecord record = *created;
    record.phase = row.phase;
    record.status_word = row.status;
    record.tab = tab_from_word(row.tab);
    record.status_text = "kept";
    ASSERT_TRUE(registry.upsert_session(record));

    set_clock_secs(1'800'000'000);
    ASSERT_TRUE(registry.archive_session(record.id));
    SessionRecord archived = must_get(record.id);
    EXPECT_EQ(archived.tab, Tab::kArchived);
    EXPECT_EQ(archived.status_word, "archived");
    // The status moves here while the row is archived; restore_session reads it back and then
    // empties this field.
    EXPECT_EQ(archived.prev_status_word, row.status);
    EXPECT_EQ(archived.last_activity, 1'800'000'000);
    EXPECT_EQ(archived.status_text, "kept");
    EXPECT_EQ(archived.phase, row.phase);

    set_clock_secs(1'800'000'100);
    ASSERT_TRUE(registry.restore_session(record.id));
    SessionRecord restored = must_get(record.id);
    EXPECT_EQ(std::string(tab_word(restored.tab)), row.restored_tab);
    EXPECT_EQ(restored.status_word, row.restored_status);
    EXPECT_EQ(restored.prev_status_word, "");
    EXPECT_EQ(restored.last_activity, 1'800'000'100);
  }
}

TEST_F(RegistryTest, ArchiveKeepsWhatAnotherWriterChangedAndIsNotAppliedTwice) {
  auto& registry = open();
  auto created = registry.create_session("old title", "Issue", "K-1", {}, "", "");
  ASSERT_TRUE(created);
  const std::string id = created->id;
  // Another task writes after the toggle read the row.
  ASSERT_TRUE(registry.set_title(id, "new title"));
  ASSERT_TRUE(registry.set_autonomy(id, "all"));
  ASSERT_TRUE(registry.archive_session(id));
  // Applied twice, archiving would save "archived" as the previous status, and the restore below
  // could no longer bring back draft.
  ASSERT_TRUE(registry.archive_session(id));  // a second archive changes nothing
  SessionRecord archived = must_get(id);
  EXPECT_EQ(archived.title, "new title");
  EXPECT_EQ(archived.autonomy, "all");
  EXPECT_EQ(archived.prev_status_word, "draft");

  ASSERT_TRUE(registry.restore_session(id));
  // The first restore emptied prev_status_word, so a second one that took effect would hit the
  // empty-status rule and turn draft into paused.
  ASSERT_TRUE(registry.restore_session(id));  // likewise for a second restore
  SessionRecord restored = must_get(id);
  EXPECT_EQ(restored.status_word, "draft");
  EXPECT_EQ(restored.tab, Tab::kDrafts);
}

}  // namespace
}  // namespace kelm::registry::testing
