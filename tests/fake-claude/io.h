#pragma once
// Unbuffered-by-choice I/O of the fake agent: stdout is collected and flushed
// before every step that waits, so a test sees each line before the fake
// blocks; stdin is read line by line straight from fd 0.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fake_claude {

class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  ~Output() { flush(); }
  void write(std::string_view bytes);
  void line(std::string_view text);  // text and "\n"
  void flush();
  void close();  // flushes, then closes the descriptor

 private:
  int fd_;
  std::string pending_;
};

class InputLines {
 public:
  // The next line without its "\n"; none at end of input.
  std::optional<std::string> next();

 private:
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no newline
  bool eof_ = false;
};

// Appends one line to the stdin log when FAKE_CLAUDE_STDIN_LOG (or the
// script's stdin_log step) named a file.
void log_stdin_line(std::string_view line);
void set_stdin_log(std::string path);

Output& out();
Output& err();
InputLines& in();

}  // namespace fake_claude
