// The process entry: hands control to the shell's run operation.
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "lib/setup.h"
#include "selvo/xdg_opener.h"
#include "shell/run.h"
#include "shell_api/jump.h"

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
  // may still wait for its browser, agent children end by themselves once
  // their stdin closes with the process, and the stores are repaired at the
  // next start.
  spdlog::shutdown();
  std::fflush(nullptr);
  std::_Exit(code);
}
