/*
 * Pins down how JSON is written and parsed: compact output, key order by container type, and
 * failures reported without exceptions.
 */
#include "util/json.h"

#include <gtest/gtest.h>

namespace kelm::util {
namespace {

TEST(Json, DumpIsCompactWithKeysInByteOrder) {
  nlohmann::json value = {
      {"type", "user"}, {"message", {{"role", "user"}, {"content", 1}}}, {"Z", nullptr}};
  EXPECT_EQ(json_dump(value), R"({"Z":null,"message":{"content":1,"role":"user"},"type":"user"})");
}

TEST(Json, DumpReplacesInvalidUtf8InsteadOfThrowing) {
  // The literal is split because a hex escape takes all hex digits that follow, so "\xFFb" would
  // be read as one escape.
  nlohmann::json value = std::string(
      "a\xFF"
      "b");
  EXPECT_EQ(json_dump(value),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

TEST(Json, OrderedDumpKeepsInsertionOrder) {
  nlohmann::ordered_json value;
  value["b"] = 1;
  value["a"] = 2;
  EXPECT_EQ(json_dump(value), R"({"b":1,"a":2})");
}

TEST(Json, ParseWithoutExceptions) {
  EXPECT_EQ(json_parse(R"({"a":1})"), nlohmann::json({{"a", 1}}));
  EXPECT_EQ(json_parse("not json"), std::nullopt);
  // Text after a complete value makes the whole parse fail.
  EXPECT_EQ(json_parse("{\"a\":1} trailing"), std::nullopt);
  EXPECT_EQ(json_parse(""), std::nullopt);
}

}  // namespace
}  // namespace kelm::util
