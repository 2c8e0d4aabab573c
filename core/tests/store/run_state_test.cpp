/*
 * Checks how load_run gathers one run's state from its runs row, tabs, actions and questions, and
 * how the calls that write those rows behave. Rows are mostly written through the store and read
 * back with load_run; raw SQL supplies what the tests do not write through it, such as the runs
 * row or a value of the wrong type. Run "r" or "desktop" is the one under test, and rows under
 * other run ids must not leak into it.
 */
#include <gtest/gtest.h>

#include "run_store_fixture.h"

namespace kelm::store {
namespace {

// Without a runs row the load still succeeds, with empty strings and cursor 0. Tabs come back by
// repo although "web" was written first. Questions sort by their last field and then by id: q-a2
// and q-b2 share 3 and precede q-b with 7, the reverse of the order they were written in.
TEST_F(RunStoreTest, LoadRunWithoutRunsRowGivesDefaultsAndTheRunsOwnRows) {
  ASSERT_TRUE(store_->upsert_tab("r", TabRecord{"web", "", "", "", "queued", "", 0, "1"}));
  ASSERT_TRUE(store_->upsert_tab("r", TabRecord{"api", "", "", "", "queued", "", 0, "1"}));
  ASSERT_TRUE(store_->upsert_tab("x", TabRecord{"zzz", "", "", "", "queued", "", 0, "1"}));
  ActionRecord second{"2", "", "", "t-2", "deny", "no", "operator"};
  ActionRecord first{"1", "", "", "t-1", "allow", "", "auto"};
  ASSERT_TRUE(store_->record_action("r", first));
  ASSERT_TRUE(store_->record_action("x", ActionRecord{"9", "", "", "t-9", "allow", "", "auto"}));
  ASSERT_TRUE(store_->record_action("r", second));
  QuestionRecord late{"q-b", "s-1", "", "Bash: ls", "", 7};
  QuestionRecord tie_b{"q-b2", "s-1", "", "p", "", 3};
  QuestionRecord tie_a{"q-a2", "s-1", "", "p", "", 3};
  for (const auto& q : {late, tie_b, tie_a}) ASSERT_TRUE(store_->upsert_question("r", q));
  ASSERT_TRUE(store_->upsert_question("x", QuestionRecord{"q-x", "s-2", "", "p", "", 1}));

  auto state = store_->load_run("r");
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_EQ(state->target, "");
  EXPECT_EQ(state->auto_, "");
  EXPECT_EQ(state->cursor, 0);
  ASSERT_EQ(state->tabs.size(), 2u);
  EXPECT_EQ(state->tabs[0].repo, "api");
  EXPECT_EQ(state->tabs[1].repo, "web");
  EXPECT_EQ(state->actions, (std::vector<ActionRecord>{first, second}));
  EXPECT_EQ(state->questions, (std::vector<QuestionRecord>{tie_a, tie_b, late}));
}

TEST_F(RunStoreTest, LoadRunReadsTheRunsRowWhenThereIsOne) {
  exec("INSERT INTO runs (run_id, target, auto, cursor) VALUES ('r', 'DRAVO-1', 'safe', 12)");
  auto state = store_->load_run("r");
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_EQ(state->target, "DRAVO-1");
  EXPECT_EQ(state->auto_, "safe");
  EXPECT_EQ(state->cursor, 12);
}

// One bad row fails the load even though "web" is readable, so a caller never takes a partial
// state for a full one. SQLite keeps text it cannot convert as TEXT, even in an INTEGER column.
// Index 6 counts from zero.
TEST_F(RunStoreTest, LoadRunFailsWholeOnOneUnreadableRow) {
  ASSERT_TRUE(store_->upsert_tab("r", TabRecord{"web", "", "", "", "queued", "", 0, "1"}));
  exec("INSERT INTO tabs (run_id, repo, last_seq) VALUES ('r', 'zed', 'not a number')");
  auto state = store_->load_run("r");
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().message, "invalid column type TEXT at index 6 (expected INTEGER)");
}

// The count is per run and request: no match gives 0 and not an error, and the same action id and
// request in run "other" leaves the count for "desktop" at 1.
TEST_F(RunStoreTest, ActionsAreCountedPerRequest) {
  auto none = store_->count_actions("desktop", "t-1");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0);
  ASSERT_TRUE(
      store_->record_action("desktop", ActionRecord{"1", "", "", "t-1", "allow", "", "auto"}));
  ASSERT_TRUE(
      store_->record_action("other", ActionRecord{"1", "", "", "t-1", "allow", "", "auto"}));
  auto one = store_->count_actions("desktop", "t-1");
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, 1);
}

// The session id changes from s-1 to s-2 in the second write, so it takes no part in finding the
// row to replace.
TEST_F(RunStoreTest, QuestionsAreReplacedByRequestIdAndDeletedQuietly) {
  ASSERT_TRUE(store_->upsert_question("desktop", QuestionRecord{"q", "s-1", "", "old", "", 1}));
  QuestionRecord updated{"q", "s-2", "ISS", "new", "why", 5};
  ASSERT_TRUE(store_->upsert_question("desktop", updated));
  auto state = store_->load_run("desktop");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->questions, std::vector<QuestionRecord>{updated});

  ASSERT_TRUE(store_->delete_question("desktop", "q"));
  EXPECT_TRUE(store_->delete_question("desktop", "q")) << "a missing row is no error";
  state = store_->load_run("desktop");
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->questions.empty());
}

TEST_F(RunStoreTest, PendingQuestionsSurviveReopening) {
  QuestionRecord waiting{"q", "s-1", "", "Вопрос: куда?", "", 4};
  ASSERT_TRUE(store_->upsert_question("desktop", waiting));
  // The store and connection are built anew on the same file, so the question can only come from
  // disk.
  reopen();
  auto state = store_->load_run("desktop");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->questions, std::vector<QuestionRecord>{waiting});
}

}  // namespace
}  // namespace kelm::store
