#pragma once
// Scripts and records of tests/fake-claude, the stand-in agent.
//
// How the fake finds its script: the file named by FAKE_CLAUDE_SCRIPT, else
// the file "fake-claude.script" in its working folder (handy when several
// children with different scripts run at once: one work folder each), else it
// behaves as the default agent (below).
//
// Script format: one step per line; empty lines and lines starting with '#'
// are skipped. TEXT is unescaped first: \n \r \t \0 \\ and \xHH (any byte).
//   out TEXT            print TEXT and "\n" on stdout (verbatim bytes)
//   raw TEXT            print TEXT on stdout, no newline added
//   fill N TEXT         print TEXT N times on stdout, no newline (huge lines)
//   flood N TEXT        print the line TEXT N times on stdout
//   err TEXT            print TEXT and "\n" on stderr
//   errfill N TEXT      print TEXT N times on stderr, no newline
//   stdin_log PATH      log every stdin line read from now on to PATH
//   read                wait for one stdin line and log it; end of input exits 0
//   await_response ID   read (and log) stdin lines until the control_response
//                       with request_id ID; end of input exits 0
//   sleep MS            sleep MS milliseconds
//   background SECONDS  fork a child that keeps stdout/stderr open SECONDS long
//   shell COMMAND       start /bin/sh -c COMMAND as a child, not waited for
//                       (a background Bash tool use of the real agent)
//   close_stdout        close stdout
//   close_stdin         close stdin (later writes to it fail)
//   exit CODE           exit with CODE
//   hang                wait for ever without reading stdin
//   agent               act as the default agent from here on
// A script that runs out of steps exits 0. Stdout is flushed before every step.
//
// The default agent (like the real one on stream-json): prints nothing until
// its first user message; each user message is one turn: a system/init line
// (session_id from --resume, else FAKE_CLAUDE_SESSION_ID, else a fixed uuid,
// or a new random one in model mode; permissionMode from --permission-mode,
// else the resumed conversation's, else "default"), one assistant line per
// content block, and a result line with usage. Lines of the message's text
// that start with "/" steer the turn, in order:
//   /say TEXT            an assistant text block
//   /tool COMMAND        a Bash tool use; asks permission with a control_request
//                        (request_id "req-<turn>-<n>") unless the command is
//                        read-only (ls, echo ... without a redirection); waits
//                        for the answer
//   /tool_json NAME JSON a tool use of NAME with that input (ExitPlanMode asks
//                        with "input":{})
//   /error TEXT          the result has is_error true and result TEXT
//   /usage IN OUT        input and output tokens of the turn's result
//   /stderr TEXT         a stderr line
//   /exit CODE           exit at once; /hang: stop answering
// A scripted tool use's id is "toolu_<turn>_<n>" (n counts the turn's tool
// uses from 1), the same in every process; with FAKE_CLAUDE_UNIQUE_TOOL_IDS=1
// it is "toolu_<pid>_<n>" (n counts the process's tool uses from 1), so the
// agents that run at once never share one, as the real agent's random ids.
// Without directives the turn answers "echo: <text>". Other user messages
// that arrive while a permission request waits are taken as later turns. When
// stdin closes the agent exits (1 when the last result had is_error, else 0);
// with a permission request open the tool fails, the turn ends, then it exits.
//
// Tools as the real agent has them: in plan mode a use that would ask is
// refused without asking (a system/permission_denied line and an error
// result), except ExitPlanMode and AskUserQuestion. An allowed ExitPlanMode
// prints system/status with permissionMode "default" and leaves plan mode,
// saving that 300 ms later (so a child killed at once is resumed in plan
// mode, as the real one is); an allowed AskUserQuestion answers "Your
// questions have been answered: "Q"="A". ..." from the input's "answers".
// Scripted Bash results read "ran: <command>".
//
// Model mode (FAKE_CLAUDE_MODEL_API=1 and ANTHROPIC_BASE_URL, as
// tests/support/agent_home.h sets them): instead of directives, each turn
// asks the model API at ANTHROPIC_BASE_URL (a ModelApiStandIn) with the whole
// conversation, runs its tool uses (Bash really runs, in the working folder)
// and sends their results back until it answers without one; an error status
// ends the turn with the real agent's "API Error: ..." text. --resume of an
// unknown conversation fails as the real agent's does, and permission
// requests carry random uuids as their request_id.
//
// Conversations are kept under $HOME/.fake-claude/projects/<working folder>/
// <session id>.json (their permission mode, and in model mode their messages),
// so a --resume without --permission-mode restores the mode the conversation
// was last saved in.
//
// Recording: with FAKE_CLAUDE_RECORD=PREFIX the fake writes PREFIX.args and
// PREFIX.env (entries each ended by a NUL byte), PREFIX.cwd and PREFIX.signals
// (the "SigBlk:" and "SigIgn:" lines of /proc/self/status) at start.
// Every stdin line the fake reads is appended to FAKE_CLAUDE_STDIN_LOG when set.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::testing {

// The fake agent's binary.
std::string fake_claude_path();

// Escapes bytes for a TEXT argument of a script step.
std::string fake_claude_escape(std::string_view bytes);

class FakeClaudeScript {
 public:
  FakeClaudeScript& out(std::string_view line);
  FakeClaudeScript& raw(std::string_view bytes);
  FakeClaudeScript& fill(long long count, std::string_view bytes);
  FakeClaudeScript& err_fill(long long count, std::string_view bytes);
  FakeClaudeScript& flood(long long count, std::string_view line);
  FakeClaudeScript& err(std::string_view line);
  FakeClaudeScript& stdin_log(const std::filesystem::path& path);
  FakeClaudeScript& read();
  FakeClaudeScript& await_response(std::string_view request_id);
  FakeClaudeScript& sleep_ms(int ms);
  FakeClaudeScript& background(int seconds);
  FakeClaudeScript& shell(std::string_view command);
  FakeClaudeScript& close_stdout();
  FakeClaudeScript& close_stdin();
  FakeClaudeScript& exit(int code);
  FakeClaudeScript& hang();
  FakeClaudeScript& agent();

  const std::string& text() const { return text_; }
  // Writes the script; returns the path.
  std::filesystem::path write_to(const std::filesystem::path& path) const;

 private:
  FakeClaudeScript& step(std::string_view op, std::string_view arg);
  std::string text_;
};

struct FakeClaudeRecord {
  std::vector<std::string> args;
  std::vector<std::string> env;  // "NAME=value" entries as the child saw them
  std::string cwd;
  std::string signals;  // "SigBlk: ...\nSigIgn: ...\n"

  // Reads PREFIX.args, PREFIX.env and PREFIX.cwd; none while they are missing.
  static std::optional<FakeClaudeRecord> load(const std::filesystem::path& prefix);
};

// The lines of a stdin log, without their "\n"; empty when there is no file.
std::vector<std::string> read_lines(const std::filesystem::path& path);

}  // namespace kelm::testing
