/*
 * Runs parse_shortcut over a table of texts and compares each outcome with the expected modifiers
 * and key. The rows fix these rules: case is ignored in modifiers, "cmd" and "super" set the same
 * flag, a letter key comes back in lower case while "F5" keeps its capital, and exactly one key is
 * required.
 */
#include "plugins/shortcut.h"

#include <gtest/gtest.h>

namespace kelm::plugins {
namespace {

TEST(Shortcut, ParseTable) {
  struct Row {
    const char* text;
    bool ok;
    bool super;
    bool ctrl;
    bool alt;
    bool shift;
    const char* key;
  };
  const Row rows[] = {
      {"cmd+u", true, true, false, false, false, "u"},
      {"CMD+U", true, true, false, false, false, "u"},
      {"super+shift+k", true, true, false, false, true, "k"},
      {"ctrl+alt+F5", true, false, true, true, false, "F5"},
      {"u", true, false, false, false, false, "u"},
      {"cmd+", false},
      {"+u", false},
      {"", false},
      {"cmd", false},
      {"cmd+u+i", false},
      {"cmd+ü", false},
      {"hyper+u", false},  // an unknown word is a second key
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto parsed = parse_shortcut(row.text);
    ASSERT_EQ(static_cast<bool>(parsed), row.ok);
    // A refused row has no parsed value to read, and its remaining Row members are just
    // zero-filled.
    if (!row.ok) continue;
    EXPECT_EQ(parsed->super, row.super);
    EXPECT_EQ(parsed->ctrl, row.ctrl);
    EXPECT_EQ(parsed->alt, row.alt);
    EXPECT_EQ(parsed->shift, row.shift);
    EXPECT_EQ(parsed->key, row.key);
  }
}

}  // namespace
}  // namespace kelm::plugins
