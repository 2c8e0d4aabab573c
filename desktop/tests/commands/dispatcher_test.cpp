/*
 * Drives a Dispatcher with small stand-alone bodies to fix how it answers. Unknown names are
 * refused through the return value, sync commands respond before invoke_handler returns, and async
 * ones respond later from a task on another thread. Each dispatcher borrows a TaskRunner declared
 * before it, which therefore outlives it.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

namespace kelm::desktop {
namespace {

using nlohmann::json;

TEST(CommandTable, HasThe38NamesWith18SyncAnd20Async) {
  const auto& table = command_table();
  ASSERT_EQ(table.size(), 38u);
  // The set exposes duplicate names, which the table's size alone would not. With 38 names and 18
  // of them sync, 20 are left as async.
  std::set<std::string_view> names;
  int sync = 0;
  for (const auto& c : table) {
    names.insert(c.name);
    sync += c.mode == CommandMode::kSync ? 1 : 0;
  }
  EXPECT_EQ(names.size(), 38u);
  EXPECT_EQ(sync, 18);
}

TEST(Dispatcher, MatchesNamesExactlyAndAnswersSyncBeforeReturn) {
  TaskRunner tasks;
  Dispatcher d(tasks);
  ASSERT_TRUE(d.define("core_version",
                       [](const CommandContext&, const CommandArgs&) -> shell::CommandResult {
                         return json("0.0.0");
                       }));
  // Only names in the command table can be given a body.
  EXPECT_FALSE(d.define("no_such_command", nullptr));

  for (const char* near : {"Core_version", " core_version", "core_version ", "coreversion"}) {
    SCOPED_TRACE(near);
    bool called = false;
    EXPECT_FALSE(
        d.invoke_handler(near, json::object(), [&](shell::CommandResult) { called = true; }));
    // A refused name leaves the responder untouched, so the caller learns of the refusal from the
    // return value alone.
    EXPECT_FALSE(called);
  }
  std::optional<shell::CommandResult> answer;
  EXPECT_TRUE(d.invoke_handler("core_version", json::object(),
                               [&](shell::CommandResult r) { answer = r; }));
  ASSERT_TRUE(answer.has_value());
  // The first star opens the optional, the second the command result.
  EXPECT_EQ(**answer, json("0.0.0"));
}

TEST(Dispatcher, AsyncCommandsAnswerFromATaskAndMissingStateIsAnError) {
  TaskRunner tasks;
  Dispatcher d(tasks);
  // The body itself would succeed, so the error below must come from the dispatcher finding no
  // state for this command.
  d.define("linear_tree", [](const CommandContext&, const CommandArgs&) -> shell::CommandResult {
    return json::array();
  });
  std::promise<shell::CommandResult> answered;
  auto caller = std::this_thread::get_id();
  std::thread::id responder_thread;
  ASSERT_TRUE(d.invoke_handler("linear_tree", json::object(), [&](shell::CommandResult r) {
    // Written before set_value(), so the get() below makes it visible to the test's thread without
    // a lock.
    responder_thread = std::this_thread::get_id();
    answered.set_value(std::move(r));
  }));
  auto r = answered.get_future().get();
  ASSERT_FALSE(r);  // no AppState registered yet
  EXPECT_NE(r.error().message.find("linear_tree"), std::string::npos);
  EXPECT_NE(responder_thread, caller);
}

// The command surface can go away while a command still runs (the tests'
// and the harness's teardown): the running command keeps what it needs.
TEST(Dispatcher, ARunningCommandOutlivesItsDispatcher) {
  TaskRunner tasks;
  // Holds the body inside its task until the dispatcher is gone.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<shell::CommandResult> answered;
  {
    Dispatcher d(tasks);
    // A hundred characters are too many for the usual in-object string buffer, so the text sits on
    // the heap and would be freed with the body if the task did not keep the body alive. This
    // command answers without any AppState, unlike linear_tree above.
    d.define("secret_get",
             [released, text = std::string(100, 'k')](const CommandContext&,
                                                      const CommandArgs&) -> shell::CommandResult {
               released.wait();
               return json(text);
             });
    ASSERT_TRUE(d.invoke_handler("secret_get", json::object(), [&](shell::CommandResult r) {
      answered.set_value(std::move(r));
    }));
  }
  // Comes after the scope on purpose: released earlier, the body could finish before the teardown.
  // It also means the dispatcher's destructor must not wait for running commands, or the test
  // would hang.
  release.set_value();
  auto r = answered.get_future().get();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json(std::string(100, 'k')));
}

}  // namespace
}  // namespace kelm::desktop
