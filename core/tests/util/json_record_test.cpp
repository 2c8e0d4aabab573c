/*
 * Feeds object, array and scalar JSON to read_record_fields and compares the outcome and the exact
 * error text.
 */
#include "util/json_record.h"

#include <gtest/gtest.h>

namespace kelm::util {
namespace {

using nlohmann::json;

TEST(RecordFields, ObjectAndArrayFormsWithLengthAndTypeErrors) {
  // The array form accepts two to five elements here: "v" and "n" suffice, while one or six fail
  // with a message that names the full count of five.
  RecordShape shape{"ViewDef", {"id", "name", "description", "filters", "position"}, 2};
  struct Case {
    const char* input;
    bool ok;
    const char* error;
  };
  const Case cases[] = {
      {R"({"id":"v","name":"n","extra":1})", true, ""},
      {R"(["v","n"])", true, ""},
      {R"(["v"])", false, "invalid length 1, expected struct ViewDef with 5 elements"},
      {R"(["v","n","d","f",1,2])", false, "invalid length 6, expected struct ViewDef with 5 elements"},
      {R"("v")", false, "invalid type: string \"v\", expected struct ViewDef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto fields = read_record_fields(json::parse(c.input), shape);
    ASSERT_EQ(fields.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(fields.error().message, c.error);
    }
  }
}

}  // namespace
}  // namespace kelm::util
