/*
 * Checks UTF-8 validation, repair and cutting. Repair replaces invalid bytes and must yield valid
 * text; the two cutting functions keep characters whole, one limited by bytes and the other by
 * code points.
 */
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace kelm::util {
namespace {

struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

// U+FFFD, the replacement character, in UTF-8.
const std::string R = "\xEF\xBF\xBD";

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  // The number of replacements depends on how far a sequence could still have been valid. E2 82 is
  // a good start of a character and becomes one, while in ED A0 80 the second byte already cannot
  // follow ED, so three bytes give three.
  const Case cases[] = {
      {"ascii", "abc", "abc"},
      {"empty", "", ""},
      {"two byte", "\xC3\xA9", "\xC3\xA9"},
      {"cyrillic", "\xD0\x9F\xD1\x80", "\xD0\x9F\xD1\x80"},
      {"four byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"lone continuation",
       "a\x80"
       "b",
       "a" + R + "b"},
      {"overlong C0", "\xC0\xAF", R + R},
      {"truncated three byte at end", "x\xE2\x82", "x" + R},
      {"truncated then ascii",
       "\xE2\x82"
       "a",
       R + "a"},
      {"surrogate", "\xED\xA0\x80", R + R + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"FF byte", "\xFF", R},
      {"truncated four byte", "\xF0\x9F\x98", R},
      {"truncated two byte", "\xC3", R},
      {"truncated three byte alone", "\xE2\x82", R},
      {"ff between letters",
       "a\xff"
       "b",
       "a" + R + "b"},
      {"mixed widths", "é€😀", "é€😀"},
      {"mixed", "ok\xFF\xC3\xA9\xE0\x80", "ok" + R + "\xC3\xA9" + R + R},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8_lossy(c.input), c.expected);
    // Repair must leave valid text unchanged, so input equal to its expected output is exactly the
    // valid input.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.input)));
  }
}

TEST(Utf8Prefix, EndsOnACharacterBoundary) {
  struct Row {
    std::string text;
    std::size_t max;
    std::string prefix;
  };
  // The maximum is in bytes. In "€€" each character takes three, so a limit of 5 falls inside the
  // second and the cut moves back to 3.
  const Row rows[] = {
      {"abc", 5, "abc"}, {"abc", 2, "ab"}, {"é", 1, ""},  {"aé", 2, "a"},
      {"aé", 3, "aé"},   {"€€", 5, "€"},   {"😀x", 3, ""}, {"", 0, ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(utf8_prefix(row.text, row.max), row.prefix) << row.text << " " << row.max;
  }
}

TEST(FirstCodePoints, CountsCharactersNotBytes) {
  EXPECT_EQ(first_code_points("abc", 2), "ab");
  EXPECT_EQ(first_code_points("жёлтый", 3), "жёл");
  // Two characters here are five bytes: one for the letter and four for the emoji.
  EXPECT_EQ(first_code_points("a😀b", 2), "a😀");
  EXPECT_EQ(first_code_points("ab", 5), "ab");
  EXPECT_EQ(first_code_points("ab", 0), "");
}

}  // namespace
}  // namespace kelm::util
