// The process entry: hands control to the shell's run operation.
#include <filesystem>
#include <memory>
#include <system_error>

#include "selvo/xdg_opener.h"
#include "shell/run.h"
#include "shell_api/jump.h"

namespace {

// Start-up until the full setup of the stores and the engine is wired in:
// the data folder only, and no application commands.
kelm::Result<std::shared_ptr<kelm::shell::CommandDispatcher>> setup(kelm::shell::App& app) {
  auto dir = app.app_data_dir();
  if (!dir) return kelm::fail("app data dir: " + dir.error().message);
  std::error_code error;
  std::filesystem::create_directories(*dir, error);
  if (error) return kelm::fail("app data dir: " + error.message());
  return std::shared_ptr<kelm::shell::CommandDispatcher>();
}

}  // namespace

int main(int argc, char** argv) {
  return kelm::shell::run(argc, argv, kelm::shell::default_jump_hooks(setup),
                          std::make_shared<kelm::selvo::XdgOpener>());
}
