// kelm-harness: the real start-up and command surface without a window.
// See README.md beside this file for the line protocol.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/setup.h"
#include "shell_api/headless.h"
#include "shell_api/json_text.h"
#include "shell_api/jump.h"
#include "util/json.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Serialises lines on stdout: answers and event lines may be written from different threads, and
// without the lock two JSON texts could mix on one line.
std::mutex out_mu;

// Dumps before taking the lock, so the lock covers just the writing. The newline and the flush
// stay inside it: a client reading through a pipe then gets each line whole and at once, not when
// the buffer fills.
void write_line(const ordered_json& line) {
  std::string text = kelm::util::json_dump(line);
  std::lock_guard lock(out_mu);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// A line holds either "value" or "error", as "ok" says. The id is echoed as it came, so a client
// can match answers that arrive out of order.
void answer(const json& id, const kelm::shell::CommandResult& result) {
  ordered_json line = ordered_json::object();
  line["id"] = id;
  line["ok"] = result.has_value();
  if (result) {
    line["value"] = kelm::shell::materialized(*result);
  } else {
    line["error"] = result.error().message;
  }
  write_line(line);
}

// Commands of the harness itself, for driving the fake shell from a test.
bool harness_command(kelm::shell::HeadlessShell& shell, kelm::desktop::Backend& backend,
                     const json& id, const std::string& cmd, const json& args) {
  // Returns true when the command was answered here. With false nothing has been written yet, and
  // the caller must pass the command on.
  if (cmd == "harness:window") {
    if (args.contains("exists")) shell.window.set_exists(args["exists"].get<bool>());
    if (args.contains("focused")) {
      bool focused = args["focused"].get<bool>();
      shell.window.set_focused(focused);
      // Gaining focus also runs the jump listener, as the shortcut command below runs its handler;
      // losing focus does not.
      if (focused) kelm::shell::focus_jump_listener(shell.app);
    }
    answer(id, ordered_json(nullptr));
  } else if (cmd == "harness:shortcut") {
    kelm::shell::shortcut_handler(shell.app);
    answer(id, ordered_json(nullptr));
  } else if (cmd == "harness:notifications") {
    ordered_json list = ordered_json::array();
    for (const auto& [title, body] : shell.notifier.sent())
      list.push_back({{"title", title}, {"body", body}});
    answer(id, list);
  } else if (cmd == "harness:opened") {
    ordered_json list = ordered_json::array();
    for (const auto& url : shell.opener.opened()) list.push_back(url);
    answer(id, list);
  } else if (cmd == "harness:tasks") {
    // The count of commands still running, which lets a client poll until the backend is quiet.
    answer(id, ordered_json(backend.tasks().running()));
  } else {
    return false;
  }
  return true;
}

// Exit code 2 means bad arguments; a failed setup ends with 1.
int usage() {
  std::cerr << "usage: kelm-harness --data-dir DIR [--agent PROGRAM]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data_dir;
  kelm::desktop::SetupOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A flag that is the last argument has no value to take, so it falls through to the usage text
    // like an unknown one.
    if (arg == "--data-dir" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (arg == "--agent" && i + 1 < argc) {
      options.agent_program = argv[++i];
    } else {
      return usage();
    }
  }
  // The command line wins; the environment is read when the flag is absent or its value empty.
  if (data_dir.empty()) {
    const char* env_dir = std::getenv("KELM_HARNESS_DATA_DIR");
    if (env_dir == nullptr) return usage();
    data_dir = env_dir;
  }
  if (!options.agent_program) {
    if (const char* agent = std::getenv("KELM_HARNESS_AGENT")) options.agent_program = agent;
  }

  // Event lines carry "event" and no "id", which tells them from answers. The callback is in place
  // before setup runs, so a client should not count on the setup line being the first.
  kelm::shell::HeadlessShell shell(data_dir,
                                   [](const std::string& event, const ordered_json& payload) {
                                     ordered_json line = ordered_json::object();
                                     line["event"] = event;
                                     line["payload"] = payload;
                                     write_line(line);
                                   });

  auto backend = kelm::desktop::setup(shell.app, options);
  if (!backend) {
    write_line({{"setup", false}, {"error", backend.error().message}});
    return 1;
  }
  write_line({{"setup", true}});

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    // With exceptions off, bad JSON gives a discarded value. The checks below run in this order
    // because looking up "cmd" is only valid once the value is known to be an object.
    json call = json::parse(line, nullptr, false);
    if (call.is_discarded() || !call.is_object() || !call.contains("cmd") ||
        !call["cmd"].is_string()) {
      write_line(
          {{"id", nullptr}, {"ok", false}, {"error", "harness: a line must be {id, cmd, args}"}});
      continue;
    }
    // A call without an id is still run; its answer has a null id.
    json id = call.value("id", json(nullptr));
    std::string cmd = call["cmd"].get<std::string>();
    json args = call.contains("args") ? call["args"] : json::object();
    // An unknown name with the "harness:" prefix is not caught here and goes to the backend like
    // any other command.
    if (harness_command(shell, **backend, id, cmd, args)) continue;
    (*backend)->dispatch(cmd, args,
                         [id](kelm::shell::CommandResult result) { answer(id, result); });
  }

  // End of input: fan-outs stop, running commands may answer, then the
  // backend ends (it joins what still runs before anything goes away).
  (*backend)->state()->wave_runners->stop_all();
  // The wait is bounded: after 30 seconds the shutdown goes on even if a command is still running.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((*backend)->tasks().running() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Resets the pointer held in the setup result, so the backend is destroyed here, while the shell
  // that its callbacks write through still exists.
  backend->reset();
  return 0;
}
