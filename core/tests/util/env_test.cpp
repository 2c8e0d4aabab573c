// The process environment as the lookups of settings read it.
#include "util/env.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace kelm::util {
namespace {

constexpr const char* kName = "KELM_TEST_ENV_LOOKUP_PROBE";

TEST(ProcessEnv, EmptyCountsAsSetAndInvalidUtf8AsUnset) {
  struct Case {
    const char* value;  // nullptr: unset
    std::optional<std::string> want;
  };
  for (Case c : {Case{nullptr, std::nullopt}, Case{"", ""}, Case{"/srv/проекты", "/srv/проекты"},
                 Case{"/srv/\xff", std::nullopt}}) {
    if (c.value == nullptr) {
      ::unsetenv(kName);
    } else {
      ::setenv(kName, c.value, 1);
    }
    EXPECT_EQ(process_env()(kName), c.want) << (c.value ? c.value : "(unset)");
  }
  ::unsetenv(kName);
}

}  // namespace
}  // namespace kelm::util
