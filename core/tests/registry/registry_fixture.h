#pragma once
// A registry file in a temporary folder with a clock the test sets, plus a
// second raw connection for shaping the file the way older versions or odd
// data left it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "registry/registry.h"
#include "store/sqlite.h"
#include "temp_dir.h"

namespace kelm::registry::testing {

class RegistryTest : public ::testing::Test {
 protected:
  // 2023-11-14 22:13:20 UTC and 4560 ns.
  static constexpr int64_t kStartNanos = 1'700'000'000'000'004'560;

  std::filesystem::path file() const { return dir_.path() / "registry.db"; }

  Registry::WallClock clock() {
    return [this] {
      return std::chrono::system_clock::time_point(std::chrono::nanoseconds(nanos_.load()));
    };
  }
  void set_clock_secs(int64_t secs) { nanos_ = secs * 1'000'000'000; }

  // Opens (or reopens, as a restart would) the registry on the file.
  Registry& open() {
    registry_.reset();
    auto opened = Registry::open(file(), clock());
    EXPECT_TRUE(opened) << opened.error().message;
    registry_ = std::move(*opened);
    return *registry_;
  }

  // A connection of its own, as another program would have.
  store::Database raw() {
    auto db = store::Database::open(file());
    EXPECT_TRUE(db) << db.error().message;
    return std::move(*db);
  }

  void exec(const std::string& sql) {
    auto db = raw();
    auto done = db.exec(sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
  }

  SessionRecord must_get(const std::string& id) {
    auto found = registry_->get_session(id);
    EXPECT_TRUE(found) << found.error().message;
    if (!found || !*found) {
      ADD_FAILURE() << "no session " << id;
      return {};
    }
    return **found;
  }

  kelm::testing::TempDir dir_;
  std::atomic<int64_t> nanos_{kStartNanos};
  std::unique_ptr<Registry> registry_;
};

}  // namespace kelm::registry::testing
