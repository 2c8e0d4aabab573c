#include "commands/task_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace kelm::desktop {
namespace {

TEST(TaskRunner, RunsEveryTaskAndSurvivesOneThatThrows) {
  std::atomic<int> done{0};
  {
    TaskRunner runner;
    runner.spawn([] { throw std::runtime_error("boom"); });
    for (int i = 0; i < 20; ++i) runner.spawn([&] { done.fetch_add(1); });
  }  // the destructor waits for the tasks
  EXPECT_EQ(done.load(), 20);
}

}  // namespace
}  // namespace kelm::desktop
