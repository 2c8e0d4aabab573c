/*
 * Checks the nesting count on raw JSON text and the limit that json_parse applies. The count
 * covers arrays and objects together, takes the deepest point rather than the sum of siblings, and
 * has to follow string quotes and escapes to skip brackets inside strings.
 */
#include "util/json_depth.h"

#include <gtest/gtest.h>

#include <string>

#include "util/json.h"

namespace kelm::util {
namespace {

std::string nested(std::size_t levels, char open = '[', char close = ']') {
  // Two levels give "[[]]", so the text is twice as many bytes as levels.
  return std::string(levels, open) + std::string(levels, close);
}

TEST(JsonDepth, CountsArraysAndObjectsOutsideStrings) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t limit;
    bool within;
  };
  const Case cases[] = {
      {"scalar", "1", 0, true},
      {"one level at limit 1", "[1]", 1, true},
      {"two levels at limit 1", "[[1]]", 1, false},
      {"objects count", R"({"a":{"b":1}})", 1, false},
      {"siblings do not add up", "[[],[],[]]", 2, true},
      {"brackets in strings do not count", R"(["[[[[", "{{{{"])", 1, true},
      {"escaped quote keeps the string open", R"(["\"[[[["])", 1, true},
      {"escaped backslash ends before the quote", R"(["\\", [[1]]])", 2, false},
      {"512 levels pass the default", nested(512), kMaxJsonDepth, true},
      {"513 levels fail the default", nested(513), kMaxJsonDepth, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_depth_within(c.text, c.limit), c.within);
  }
}

TEST(JsonDepth, ParseRefusesTooDeepValuesThatCouldNotBeWrittenAgain) {
  EXPECT_FALSE(json_parse(nested(100000)).has_value());
  EXPECT_FALSE(json_parse(nested(100000, '{', '}')).has_value());
  auto fine = json_parse(nested(512));
  ASSERT_TRUE(fine.has_value());
  // 512 opening and 512 closing brackets make 1024 bytes, so the deepest accepted value also
  // survives writing.
  EXPECT_EQ(json_dump(*fine).size(), 1024u);
}

}  // namespace
}  // namespace kelm::util
