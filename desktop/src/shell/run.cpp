#include "shell/run.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "config/app_context.h"
#include "shell/data_folder_claim.h"
#include "shell/global_shortcut.h"
#include "shell/shell.h"

namespace kelm::shell {

namespace {

constexpr std::size_t kConfigStackBytes = 8u << 20;

struct ConfigJob {
  std::optional<Result<config::AppContext>> result;
};

void* build_config(void* data) {
  auto* job = static_cast<ConfigJob*>(data);
  try {
    job->result = config::build_app_context();
  } catch (const std::exception& error) {
    job->result = fail(error.what());
  }
  return nullptr;
}

// SIGTERM (a logout, a service manager), SIGINT (Ctrl-C in the terminal, which
// no longer reaches the agents: they lead process groups of their own) and
// SIGHUP end the event loop like closing the window, so that the agents are
// ended with the program instead of running on unsupervised.
void quit_on_termination_signals() {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal_number,
        [](gpointer) -> gboolean {
          if (gtk_main_level() > 0) gtk_main_quit();
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }
}

int fatal(const std::string& message) {
  std::fprintf(stderr, "kelm: %s\n", message.c_str());
  return 1;
}

}  // namespace

int run(int argc, char** argv, RunHooks hooks, std::shared_ptr<Opener> opener) {
  ShellOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--automation") options.automation = true;
  }
  options.opener = std::move(opener);
  // The global shortcut listens on an X11 connection of its own, on its own thread.
  prepare_x11_threads();
  if (!gtk_init_check(&argc, &argv)) return fatal("running the application failed: no display");

  auto shell = Shell::create(std::move(hooks), std::move(options));
  if (!shell) return fatal(shell.error().message);

  ConfigJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attributes, kConfigStackBytes) == 0 &&
                       pthread_create(&thread, &attributes, build_config, &job) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    std::fprintf(stderr, "kelm: building the application context failed: %s\n",
                 job.result ? job.result->error().message.c_str() : "no result");
    return 101;
  }

  // One program per data folder, claimed before start-up touches its stores.
  const std::string identifier = (*job.result)->identifier;
  std::optional<DataFolderClaim> claim;
  if (auto data_dir = app_data_folder({}, identifier)) {
    auto claimed = claim_data_folder(identifier, *data_dir);
    if (auto* second = std::get_if<SecondStart>(&claimed)) {
      std::fprintf(stderr, "kelm: %s\n", second->message.c_str());
      return second->exit_code;
    }
    claim = std::move(std::get<DataFolderClaim>(claimed));
    Shell* shown = shell->get();
    claim->instance->on_activate([shown] {
      (void)shown->show();
      (void)shown->focus();
    });
  }

  if (auto started_shell = (*shell)->start(std::move(**job.result)); !started_shell) {
    return fatal(started_shell.error().message);
  }
  quit_on_termination_signals();
  gtk_main();
  // Closing the window ends the process with no shutdown step of its own
  // beyond ending the agents: running tasks and downloads are not waited
  // for, the stores are not closed (the next start repairs what a run left
  // behind). So the shell and everything it owns are left to the process exit.
  (*shell)->end_program();
  (void)shell->release();
  return 0;
}

}  // namespace kelm::shell
