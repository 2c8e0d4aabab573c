// fake-claude: a scripted stand-in for the `claude` agent in tests.
//
// At start it records its arguments, environment and working folder when
// FAKE_CLAUDE_RECORD names a path prefix (PREFIX.args, PREFIX.env: entries
// each ended by a NUL byte; PREFIX.cwd: the folder). It then plays the script
// named by FAKE_CLAUDE_SCRIPT, else ./fake-claude.script of its working
// folder, else behaves as the default agent. The script format is documented
// in tests/support/fake_claude_script.h, which writes such scripts.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "agent.h"
#include "io.h"

extern char** environ;

namespace fake_claude {
namespace {

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

void record(const std::string& prefix, const std::vector<std::string>& args) {
  std::string joined;
  for (const auto& arg : args) {
    joined += arg;
    joined.push_back('\0');
  }
  write_file(prefix + ".args", joined);
  std::string env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    env += *entry;
    env.push_back('\0');
  }
  write_file(prefix + ".env", env);
  std::vector<char> cwd(4096);
  write_file(prefix + ".cwd", getcwd(cwd.data(), cwd.size()) ? cwd.data() : "");
  // The "SigBlk:" and "SigIgn:" lines: the signal mask and ignored signals
  // the child started with.
  std::ifstream status("/proc/self/status");
  std::string line, signals;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0) signals += line + "\n";
  }
  write_file(prefix + ".signals", signals);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const char c = text[++i];
    if (c == 'n') {
      out.push_back('\n');
    } else if (c == 'r') {
      out.push_back('\r');
    } else if (c == 't') {
      out.push_back('\t');
    } else if (c == '0') {
      out.push_back('\0');
    } else if (c == 'x' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
               hex_digit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

[[noreturn]] void finish(int code) {
  out().flush();
  err().flush();
  std::_Exit(code);
}

[[noreturn]] void hang() {
  out().flush();
  err().flush();
  for (;;) pause();
}

// Waits for stdin lines, logging each, until a control_response whose
// response.request_id is `id`. Plain text search keeps the fake free of
// assumptions about key order.
void await_response(const std::string& id) {
  const std::string needle = "\"request_id\":\"" + id + "\"";
  for (;;) {
    out().flush();
    auto line = in().next();
    if (!line) finish(0);
    log_stdin_line(*line);
    if (line->find("\"control_response\"") != std::string::npos &&
        line->find(needle) != std::string::npos) {
      return;
    }
  }
}

void start_background_child(int seconds) {
  out().flush();
  err().flush();
  const pid_t pid = fork();
  if (pid == 0) {
    // Keeps the inherited stdout and stderr open while it sleeps.
    sleep(static_cast<unsigned>(seconds));
    _exit(0);
  }
}

// Like the real agent's Bash tool run in the background: /bin/sh -c COMMAND
// as a child that is not waited for.
void start_shell_child(const std::string& command) {
  out().flush();
  err().flush();
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
}

int play(std::istream& script, const std::vector<std::string>& args) {
  std::string step;
  while (std::getline(script, step)) {
    if (step.empty() || step[0] == '#') continue;
    const auto space = step.find(' ');
    const std::string op = step.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : step.substr(space + 1);
    if (op == "out") {
      out().line(unescape(arg));
      out().flush();
    } else if (op == "raw") {
      out().write(unescape(arg));
      out().flush();
    } else if (op == "fill" || op == "flood" || op == "errfill") {
      const auto gap = arg.find(' ');
      const long long count = std::atoll(arg.substr(0, gap).c_str());
      const std::string text = gap == std::string::npos ? "" : unescape(arg.substr(gap + 1));
      const std::string unit = op == "flood" ? text + "\n" : text;
      Output& to = op == "errfill" ? err() : out();
      // Batches of the unit keep huge fills fast.
      const long long per_batch =
          unit.empty() ? 1 : std::max<long long>(1, 65536 / static_cast<long long>(unit.size()));
      std::string batch;
      for (long long i = 0; i < per_batch; ++i) batch += unit;
      long long left = count;
      for (; left >= per_batch; left -= per_batch) to.write(batch);
      for (; left > 0; --left) to.write(unit);
      to.flush();
    } else if (op == "err") {
      err().line(unescape(arg));
      err().flush();
    } else if (op == "stdin_log") {
      set_stdin_log(arg);
    } else if (op == "read") {
      out().flush();
      auto line = in().next();
      if (!line) finish(0);
      log_stdin_line(*line);
    } else if (op == "await_response") {
      await_response(arg);
    } else if (op == "sleep") {
      out().flush();
      usleep(static_cast<useconds_t>(std::atoll(arg.c_str()) * 1000));
    } else if (op == "background") {
      start_background_child(std::atoi(arg.c_str()));
    } else if (op == "shell") {
      start_shell_child(unescape(arg));
    } else if (op == "close_stdout") {
      out().close();
    } else if (op == "close_stdin") {
      ::close(0);
    } else if (op == "exit") {
      finish(std::atoi(arg.c_str()));
    } else if (op == "hang") {
      hang();
    } else if (op == "agent") {
      finish(run_agent(agent_options_from_args(args)));
    } else {
      err().line("fake-claude: unknown script step: " + op);
      finish(99);
    }
  }
  return 0;
}

}  // namespace
}  // namespace fake_claude

int main(int argc, char** argv) {
  using namespace fake_claude;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (const char* prefix = std::getenv("FAKE_CLAUDE_RECORD"); prefix && *prefix) {
    record(prefix, args);
  }
  std::ifstream script;
  if (const char* path = std::getenv("FAKE_CLAUDE_SCRIPT"); path && *path) {
    script.open(path, std::ios::binary);
    if (!script) {
      err().line(std::string("fake-claude: cannot open script ") + path);
      finish(98);
    }
  } else {
    script.open("fake-claude.script", std::ios::binary);
  }
  if (script.is_open()) finish(play(script, args));
  finish(run_agent(agent_options_from_args(args)));
}
