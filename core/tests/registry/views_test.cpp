// Saved views and their display configs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry_fixture.h"

namespace kelm::registry::testing {
namespace {

// Position sorts first and as a number: -1 comes before 2, and 10 comes last, where comparing as
// text would put it ahead of 2. The three views at position 2 fall back to the name in byte order,
// so capitals precede small letters: "Beta", "alpha", "beta", giving ids 4, 2, 1.
TEST_F(RegistryTest, ListViewsByPositionThenName) {
  Registry& registry = open();
  for (const ViewDef& v : {ViewDef{"1", "beta", "", "[]", 2}, ViewDef{"2", "alpha", "", "[]", 2},
                           ViewDef{"3", "zeta", "", "[]", -1}, ViewDef{"4", "Beta", "", "[]", 2},
                           ViewDef{"5", "a", "", "[]", 10}}) {
    ASSERT_TRUE(registry.save_view(v));
  }
  auto views = registry.list_views();
  ASSERT_TRUE(views) << views.error().message;
  std::vector<std::string> ids;
  for (const auto& v : *views) ids.push_back(v.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"3", "4", "2", "1", "5"}));
}

// Comparing the whole list with one expected view checks two things at once: the second save added
// no row, and it overwrote every field besides the id, the non-ASCII description included.
TEST_F(RegistryTest, SaveViewReplacesRowWithSameId) {
  Registry& registry = open();
  ASSERT_TRUE(registry.save_view({"v", "old", "d", "[]", 1}));
  ViewDef updated{"v", "new", "описание", R"([{"prop":"tab","op":"is","values":["x"]}])", 9};
  ASSERT_TRUE(registry.save_view(updated));
  auto views = registry.list_views();
  ASSERT_TRUE(views);
  EXPECT_EQ(*views, std::vector<ViewDef>{updated});
}

TEST_F(RegistryTest, DeleteViewAlsoRemovesItsDisplay) {
  Registry& registry = open();
  ASSERT_TRUE(registry.save_view({"v1", "one", "", "[]", 0}));
  ASSERT_TRUE(registry.save_view({"v2", "two", "", "[]", 0}));
  ASSERT_TRUE(registry.save_view_display("v1", R"({"mode":"board"})"));
  ASSERT_TRUE(registry.save_view_display("v2", R"({"mode":"list"})"));
  // A second save for v1 replaces its config, so the read below must give the list mode and not
  // the board.
  ASSERT_TRUE(registry.save_view_display("v1", R"({"mode":"list"})"));

  // The result has two layers: the outer one says whether the query worked, the inner optional
  // whether the view has a display. A missing display is therefore a success holding nothing.
  auto shown = registry.get_view_display("v1");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->value_or("none"), R"({"mode":"list"})");

  ASSERT_TRUE(registry.delete_view("v1"));
  auto gone = registry.get_view_display("v1");
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->has_value());
  auto kept = registry.get_view_display("v2");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->has_value());
  auto views = registry.list_views();
  ASSERT_TRUE(views);
  ASSERT_EQ(views->size(), 1u);
  EXPECT_EQ((*views)[0].id, "v2");

  // Deleting an unknown id succeeds, so callers need not check that the view exists.
  EXPECT_TRUE(registry.delete_view("never-there"));
  auto none = registry.get_view_display("never-there");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

// Both deletes must take effect together or not at all. With the views table dropped, the view's
// delete fails, and the display must still be there. No view v1 is saved first, as a display can
// be stored without one.
TEST_F(RegistryTest, DeleteViewKeepsDisplayWhenViewDeleteFails) {
  Registry& registry = open();
  ASSERT_TRUE(registry.save_view_display("v1", "{}"));
  exec("DROP TABLE views");
  auto done = registry.delete_view("v1");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "no such table: views");
  auto shown = registry.get_view_display("v1");
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->has_value());
}

// Filters stay a JSON string inside the JSON, hence the escaped quotes in the expected text; they
// are not unfolded into an array.
TEST(ViewDefJson, KeepsDeclaredKeyOrder) {
  ViewDef v{"v", "Мои", "", R"([{"prop":"tab"}])", -3};
  EXPECT_EQ(to_json(v).dump(),
            R"({"id":"v","name":"Мои","description":"","filters":"[{\"prop\":\"tab\"}]",)"
            R"("position":-3})");
}

}  // namespace
}  // namespace kelm::registry::testing
