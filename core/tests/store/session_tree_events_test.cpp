/*
 * Checks which stream events belong to a session and its sub-sessions: the key must equal the id
 * or start with the id and a colon, byte for byte.
 */
#include <gtest/gtest.h>

#include "run_store_fixture.h"

namespace kelm::store {
namespace {

TEST_F(RunStoreTest, SessionTreeEventsTakeTheKeyAndItsColonSubKeysInSeqOrder) {
  // "s-1:web" is stored before "s-1", so a list sorted by key would differ from one in seq order.
  const std::vector<std::string> stored = {"s-1:web", "s-10",    "s-1",  "S-1",
                                           "s_1:x",   "s-1:",    "s-1x", "s-1;",
                                           "s-%:a",   "s-1:a:b", "ы-1",  "ы-1:репо"};
  struct Case {
    const char* id;
    std::vector<std::string> keys;  // in seq order
  };
  const Case cases[] = {
      {"s-1", {"s-1:web", "s-1", "s-1:", "s-1:a:b"}},
      {"s_1", {"s_1:x"}},  // '_' is no wildcard
      {"s-%", {"s-%:a"}},  // nor is '%'
      {"s-10", {"s-10"}},
      {"ы-1", {"ы-1", "ы-1:репо"}},
      {"nobody", {}},
  };
  for (const auto& key : stored) {
    // Each event carries its own key, so a row that pairs a key with another row's event is
    // noticed below. The copies under "elsewhere" must stay out, though the listing call takes no
    // run id.
    ASSERT_TRUE(store_->append_stream_event(kDesktopRunId, key, "{\"k\":\"" + key + "\"}"));
    ASSERT_TRUE(store_->append_stream_event("elsewhere", key, "{}"));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("id \"") + c.id + "\"");
    auto rows = store_->list_session_tree_events(c.id);
    ASSERT_TRUE(rows) << rows.error().message;
    EXPECT_EQ(keys_of(*rows), c.keys);
    for (size_t i = 1; i < rows->size(); ++i) EXPECT_LT((*rows)[i - 1].seq, (*rows)[i].seq);
    for (const auto& row : *rows) EXPECT_EQ(row.event, "{\"k\":\"" + row.session_key + "\"}");
  }
}

}  // namespace
}  // namespace kelm::store
