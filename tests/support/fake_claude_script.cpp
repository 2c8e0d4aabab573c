/*
 * Builds the line-based scripts that the fake agent plays and reads back the files it leaves
 * behind. Each builder method appends one "op argument" line through step and returns the object
 * for chaining; nothing reaches the disk until write_to. Arguments that the player unescapes are
 * escaped here, and the others are written as they are, so both sides must agree on each op.
 * FakeClaudeRecord::load and read_lines turn the recorded files into values for tests to compare.
 */
#include "fake_claude_script.h"

#include <fstream>
#include <sstream>

namespace kelm::testing {

std::string fake_claude_path() { return KELM_FAKE_CLAUDE_BIN; }

// Keeps any byte sequence on one script line, since a raw newline would end the step. A newline
// (0x0a) becomes \x0a, a backslash is doubled, and the player's unescape reverses both.
std::string fake_claude_escape(std::string_view bytes) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, bytes from 0x80 up would be negative and b >> 4 could index before the
    // table.
    const auto b = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (b < 0x20 || b >= 0x7f) {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

FakeClaudeScript& FakeClaudeScript::step(std::string_view op, std::string_view arg) {
  text_.append(op);
  // An empty argument leaves the bare op, which the player reads back as an empty argument:
  // out("") still prints an empty line.
  if (!arg.empty()) {
    text_.push_back(' ');
    text_.append(arg);
  }
  text_.push_back('\n');
  return *this;
}

FakeClaudeScript& FakeClaudeScript::out(std::string_view line) {
  return step("out", fake_claude_escape(line));
}
FakeClaudeScript& FakeClaudeScript::raw(std::string_view bytes) {
  return step("raw", fake_claude_escape(bytes));
}
// The count ends at the first space and the rest is the unit, so fill(3, "ab") writes "fill 3 ab"
// and the fake prints "ababab".
FakeClaudeScript& FakeClaudeScript::fill(long long count, std::string_view bytes) {
  return step("fill", std::to_string(count) + " " + fake_claude_escape(bytes));
}

FakeClaudeScript& FakeClaudeScript::err_fill(long long count, std::string_view bytes) {
  return step("errfill", std::to_string(count) + " " + fake_claude_escape(bytes));
}
// Unlike fill, the player adds a newline to each repetition, so the line is passed without one.
FakeClaudeScript& FakeClaudeScript::flood(long long count, std::string_view line) {
  return step("flood", std::to_string(count) + " " + fake_claude_escape(line));
}
FakeClaudeScript& FakeClaudeScript::err(std::string_view line) {
  return step("err", fake_claude_escape(line));
}
// Not escaped, because the player uses this argument verbatim; a backslash in the path must stay
// single.
FakeClaudeScript& FakeClaudeScript::stdin_log(const std::filesystem::path& path) {
  return step("stdin_log", path.string());
}
FakeClaudeScript& FakeClaudeScript::read() { return step("read", ""); }
// The id is also taken verbatim and searched for as text in the incoming lines.
FakeClaudeScript& FakeClaudeScript::await_response(std::string_view request_id) {
  return step("await_response", request_id);
}
FakeClaudeScript& FakeClaudeScript::sleep_ms(int ms) { return step("sleep", std::to_string(ms)); }
FakeClaudeScript& FakeClaudeScript::background(int seconds) {
  return step("background", std::to_string(seconds));
}
FakeClaudeScript& FakeClaudeScript::shell(std::string_view command) {
  return step("shell", fake_claude_escape(command));
}
FakeClaudeScript& FakeClaudeScript::close_stdout() { return step("close_stdout", ""); }
FakeClaudeScript& FakeClaudeScript::close_stdin() { return step("close_stdin", ""); }
FakeClaudeScript& FakeClaudeScript::exit(int code) { return step("exit", std::to_string(code)); }
FakeClaudeScript& FakeClaudeScript::hang() { return step("hang", ""); }
// The player exits with the agent's result, so steps added after this one are not reached; the
// same holds after exit and hang.
FakeClaudeScript& FakeClaudeScript::agent() { return step("agent", ""); }

std::filesystem::path FakeClaudeScript::write_to(const std::filesystem::path& path) const {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text_;
  return path;
}

namespace {

// An unreadable file gives nullopt, which keeps it distinct from an empty one.
std::optional<std::string> slurp(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Each NUL ends an entry, so empty arguments survive: "a\0\0b\0" gives "a", "" and "b". Bytes
// after the last NUL are dropped.
std::vector<std::string> split_nul(const std::string& bytes) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\0') {
      parts.push_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

std::optional<FakeClaudeRecord> FakeClaudeRecord::load(const std::filesystem::path& prefix) {
  auto cwd = slurp(prefix.string() + ".cwd");
  auto args = slurp(prefix.string() + ".args");
  auto env = slurp(prefix.string() + ".env");
  // These three files are required; the signals file is optional and reads as an empty string when
  // absent.
  if (!cwd || !args || !env) return std::nullopt;
  return FakeClaudeRecord{split_nul(*args), split_nul(*env), *cwd,
                          slurp(prefix.string() + ".signals").value_or("")};
}

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  auto bytes = slurp(path);
  // A file that cannot be opened gives the same empty list as an empty file, so a log not yet
  // created simply has no lines.
  if (!bytes) return lines;
  std::istringstream stream(*bytes);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

}  // namespace kelm::testing
