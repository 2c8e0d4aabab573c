/*
 * Compares form encoding, form decoding and white-space handling with exact expected strings,
 * mostly at byte level; the tests share no state.
 */
#include <gtest/gtest.h>

#include "selvo/form_urlencoded.h"
#include "selvo/unicode_space.h"
#include "util/text.h"

namespace kelm::selvo {
namespace {

TEST(FormUrlencoded, SerializesLikeABrowser) {
  // A space becomes `+`, so a real plus must become %2B. Other escapes go byte by byte over UTF-8:
  // Я gives %D0%AF.
  EXPECT_EQ(form_urlencode({{"a b", "x y+z"}, {"k", "*-._~!/:?#[]@&=%"}, {"u", "Я\x01"}}),
            "a+b=x+y%2Bz&k=*-._%7E%21%2F%3A%3F%23%5B%5D%40%26%3D%25&u=%D0%AF%01");
  EXPECT_EQ(form_urlencode({}), "");
}

TEST(FormUrlencoded, ParsesPairsInOrder) {
  struct Row {
    std::string query;
    std::vector<FormPair> pairs;
  };
  // Broken escapes stay as text: in `%%41` the first `%` has no two hex digits after it and is
  // kept, then %41 gives `A`. A stray byte C3 becomes U+FFFD.
  const std::vector<Row> rows = {
      {"", {}},
      {"&&", {}},
      {"a=1&b", {{"a", "1"}, {"b", ""}}},
      {"a==1", {{"a", "=1"}}},
      {"a+b=c+d%2B", {{"a b", "c d+"}}},
      {"%41%4a%4A=%", {{"AJJ", "%"}}},
      {"x=%2", {{"x", "%2"}}},
      {"x=%C3%28", {{"x", "\xEF\xBF\xBD("}}},
      {"%zz=%%41", {{"%zz", "%A"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.query);
    EXPECT_EQ(parse_form_urlencoded(row.query), row.pairs);
  }
}

TEST(UnicodeSpace, TrimsAndSplitsAtEveryWhiteSpace) {
  EXPECT_EQ(util::trim(" \t\r\n\v\fa b\xC2\xA0\xE3\x80\x80"), "a b");
  EXPECT_EQ(util::trim("\xE2\x80\x8B"
                       "a"),
            "\xE2\x80\x8B"
            "a")
      << "zero width space is no space";
  EXPECT_EQ(util::trim("   "), "");
  // C2 85 is U+0085 and splits like a space; the double space yields no empty part.
  EXPECT_EQ(split_space("GET\xC2\x85/x  HTTP/1.1 "),
            (std::vector<std::string_view>{"GET", "/x", "HTTP/1.1"}));
  EXPECT_EQ(split_space("\xC2"), (std::vector<std::string_view>{"\xC2"}));
  EXPECT_TRUE(split_space(" \t ").empty());
}

}  // namespace
}  // namespace kelm::selvo
