#include "util/append_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelm::util {
namespace {

std::vector<std::string> numbers(std::size_t from, std::size_t to) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < to; ++i) out.push_back(std::to_string(i));
  return out;
}

// Lengths around the chunk edges, where a new chunk and a new table are made.
TEST(AppendLog, AViewShowsExactlyWhatWasAppendedBeforeIt) {
  constexpr std::size_t kChunk = LogView<std::string>::kChunk;
  for (std::size_t length :
       {std::size_t{0}, std::size_t{1}, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk}) {
    AppendLog<std::string> log;
    for (const auto& item : numbers(0, length)) log.push_back(item);
    const LogView<std::string> view = log.view();
    for (const auto& item : numbers(length, length + kChunk + 2)) log.push_back(item);
    EXPECT_EQ(view.size(), length);
    EXPECT_EQ(view.to_vector(), numbers(0, length)) << "length " << length;
    EXPECT_EQ(log.view().to_vector(), numbers(0, length + kChunk + 2));
    if (length > 0) {
      EXPECT_EQ(view.front(), "0");
      EXPECT_EQ(view.back(), std::to_string(length - 1));
    }
  }
}

TEST(AppendLog, ViewsCompareByTheirItems) {
  AppendLog<std::string> log;
  log.push_back("a");
  const auto one = log.view();
  log.push_back("b");
  EXPECT_EQ(log.view(), (LogView<std::string>{"a", "b"}));
  EXPECT_EQ(one, (LogView<std::string>{"a"}));
  EXPECT_FALSE(one == log.view());
  EXPECT_TRUE(LogView<std::string>().empty());
}

// A reader on another thread walks the views it is handed while the writer
// goes on; every item it sees is the one appended at that place.
TEST(AppendLog, ViewsStayWholeWhileTheWriterAppends) {
  constexpr std::size_t kItems = 20'000;
  std::mutex mu;
  LogView<std::string> handed;  // guarded by mu
  std::atomic<bool> done{false};
  std::atomic<std::size_t> wrong{0};
  std::thread reader([&] {
    while (!done.load()) {
      LogView<std::string> view;
      {
        std::lock_guard lock(mu);
        view = handed;
      }
      for (std::size_t i = 0; i < view.size(); i += 97) {
        if (view[i] != std::to_string(i)) ++wrong;
      }
    }
  });
  AppendLog<std::string> log;
  for (std::size_t i = 0; i < kItems; ++i) {
    log.push_back(std::to_string(i));
    std::lock_guard lock(mu);
    handed = log.view();
  }
  done = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0u);
  EXPECT_EQ(log.size(), kItems);
}

}  // namespace
}  // namespace kelm::util
