#pragma once
// The session and handoff commands on the in-process command surface (see
// in_process_app.h): the engine loop with fake-claude, no shell ports, and
// the Linear client a test sets in linear_ before start().
#include "in_process_app.h"

namespace kelm::desktop::testing {

struct AppOptions {
  bool run_loop = true;  // false: the loop is dropped unrun, so sends fail
  std::size_t max_sessions = 5;
};

class AppTest : public InProcessAppTest {
 protected:
  // Commands still running finish before the engine goes.
  ~AppTest() override { tasks_.reset(); }

  // Builds the stores, the engine and the dispatcher; call once per test
  // (after setting linear_ when the test needs a Linear client).
  void start(AppOptions options = {});

  linear::LinearClientPtr linear_;  // set before start() to give the state a client
};

}  // namespace kelm::desktop::testing
