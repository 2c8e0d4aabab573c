/*
 * Reads typed members out of a command's JSON arguments and checks that a bad or missing one
 * becomes an error naming the command. Optional text comes back in two layers: the outer tells
 * whether reading worked, the inner whether a value was given.
 */
#include "commands/command_args.h"

#include <gtest/gtest.h>

namespace kelm::desktop {
namespace {

using nlohmann::json;

TEST(CommandArgs, ReadsTypedMembersAndNamesCommandAndKeyInErrors) {
  json args = {{"id", "s-1"}, {"approve", "yes"}, {"pid", 70000}, {"neg", -1}, {"repos", {"a", 1}}};
  CommandArgs a("resolve_gate", args);
  EXPECT_EQ(*a.text("id"), "s-1");

  auto missing = a.text("title");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("resolve_gate"), std::string::npos);
  EXPECT_NE(missing.error().message.find("title"), std::string::npos);

  auto wrong = a.boolean("approve");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message,
            "invalid args `approve` for command `resolve_gate`: invalid type: string \"yes\", expected a boolean");

  // 70000 does not fit in 16 bits, so it survives only a full-width read. The negative number is
  // refused, not wrapped round to 4294967295.
  EXPECT_EQ(*a.u32("pid"), 70000u);
  EXPECT_FALSE(a.u32("neg"));
  // One entry that is not a string fails the whole list.
  EXPECT_FALSE(a.text_list("repos"));
}

TEST(CommandArgs, OptionalMembersTreatAbsentAndNullAlike) {
  json args = {{"workdir", nullptr}, {"sessionType", "hunt"}, {"bad", 3}};
  CommandArgs a("create_draft", args);
  EXPECT_FALSE(a.optional_text("workdir")->has_value());
  EXPECT_FALSE(a.optional_text("absent")->has_value());
  EXPECT_EQ(**a.optional_text("sessionType"), "hunt");
  // A number is present but of the wrong type, so the outer layer fails, unlike null or an absent
  // key.
  EXPECT_FALSE(a.optional_text("bad"));
  EXPECT_FALSE(a.optional_value("workdir").has_value());
}

TEST(CommandArgs, NonObjectArgumentsFailNamingTheCommand) {
  json raw = "bytes";
  CommandArgs a("rename_session", raw);
  auto r = a.text("id");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("rename_session"), std::string::npos);
}

}  // namespace
}  // namespace kelm::desktop
