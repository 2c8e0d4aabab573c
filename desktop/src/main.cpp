// The process entry: hands control to the shell's run operation.
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/setup.h"
#include "selvo/xdg_opener.h"
#include "shell/run.h"
#include "shell_api/jump.h"

#ifdef KELM_JEMALLOC
// jemalloc's options for the window program, read at its first allocation
// (MALLOC_CONF in the environment still overrides them). Start-up leaves
// megabytes of freed pages behind (the page's files served once, the first
// snapshots); at the default ten-second decay they stay resident well into
// the idle window. A one-second decay, done by jemalloc's own background
// thread rather than inside frees on the engine's threads, returns them
// soon after and costs the busy paths nothing.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0";
}
#endif

namespace {

kelm::Result<std::shared_ptr<kelm::shell::CommandDispatcher>> setup(kelm::shell::App& app) {
  auto backend = kelm::desktop::setup(app);
  if (!backend) return tl::unexpected(backend.error());
  return std::shared_ptr<kelm::shell::CommandDispatcher>(std::move(*backend));
}

}  // namespace

int main(int argc, char** argv) {
  int code = kelm::shell::run(argc, argv, kelm::shell::default_jump_hooks(setup),
                              std::make_shared<kelm::selvo::XdgOpener>());
  // Closing the last window ends the program. Nothing is torn down: a sign-in
  // may still wait for its browser, the agents were killed by the shell, and
  // the stores are repaired at the next start. Engine and bridge threads may
  // still log, so the logger is flushed, never shut down under them.
  if (auto logger = spdlog::default_logger()) logger->flush();
  std::fflush(nullptr);
  std::_Exit(code);
}
