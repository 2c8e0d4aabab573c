/*
 * Checks trimming, case conversion and joining on ASCII, other Unicode letters and bytes that are
 * not valid UTF-8. The ASCII functions leave non-ASCII bytes alone, while the Unicode ones convert
 * letters such as é and pass invalid bytes through.
 */
#include "util/text.h"

#include <gtest/gtest.h>

namespace kelm::util {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Row {
    std::string in;
    std::string out;
  };
  const Row rows[] = {
      {"  abc\t\n", "abc"},
      {"\u00A0\u2003abc\u3000\u2029", "abc"},
      {"\x0B"
       "a b\x85",
       "a b\x85"},  // \x85 alone is not UTF-8: kept
      {"\u0085a\u0085", "a"},
      {"\u200Babc", "\u200Babc"},  // zero-width space is not white space
      {" \u3000 ", ""},
      {"", ""},
  };
  for (const auto& row : rows) {
    // PrintToString makes invisible or invalid characters readable in a failure message.
    EXPECT_EQ(trim(row.in), row.out) << ::testing::PrintToString(row.in);
  }
}

TEST(CaseConversion, CoversAsciiAndUnicodeLetters) {
  EXPECT_EQ(ascii_lower("RATE_Limited é"), "rate_limited é");
  EXPECT_EQ(ascii_upper("abc-12"), "ABC-12");
  EXPECT_EQ(unicode_upper("abc-42 éж"), "ABC-42 ÉЖ");
  EXPECT_EQ(unicode_upper("a\xff"), "A\xff");
  EXPECT_TRUE(ascii_iequals("Mobile", "mOBILE"));
  EXPECT_FALSE(ascii_iequals("Mobile", "Mobil"));
  EXPECT_FALSE(ascii_iequals("Ébc", "ébc"));  // non-ASCII bytes compare exactly
  EXPECT_EQ(unicode_lower("ABC-42 ÉЖ"), "abc-42 éж");
  // E2 82 begins a three-byte character that never ends. Those bytes must stay as they are without
  // swallowing the Б behind them, which is still converted.
  EXPECT_EQ(unicode_lower("A\xff\xE2\x82Б"), "a\xff\xE2\x82б");
}

TEST(Join, PutsTheSeparatorBetweenEveryTwoItems) {
  struct Row {
    std::vector<std::string> items;
    const char* separator;
    const char* joined;
  } rows[] = {
      {{}, ", ", ""},
      {{"a"}, ", ", "a"},
      {{"a", "b", "c"}, ", ", "a, b, c"},
      {{"", "b"}, "; ", "; b"},  // an empty item keeps its place
      {{"a", ""}, ",", "a,"},
      {{"x", "y"}, "", "xy"},
  };
  // Separators depend on the number of items, not on their contents: two items give one separator
  // even if either is empty.
  for (const auto& row : rows) {
    EXPECT_EQ(join(row.items, row.separator), row.joined) << ::testing::PrintToString(row.items);
  }
}

}  // namespace
}  // namespace kelm::util
