#pragma once
// Process-wide logging: a console layer (colours unless NO_COLOR is set to a
// non-empty value) and, when it can be opened, logs/kelm.log in the data
// folder, appended. The level comes from SPDLOG_LEVEL, default info.
// Call once, on the GUI thread, before anything logs.
#include <filesystem>
#include <optional>
#include <string>

namespace kelm::desktop {

struct LoggingOptions {
  std::filesystem::path data_dir;
  std::optional<std::string> no_color;      // value of NO_COLOR, if set
  std::optional<std::string> level_filter;  // value of SPDLOG_LEVEL, if set
};

struct LoggingOutcome {
  bool file_open = false;       // kelm.log is being written
  bool colours = false;         // console colour codes on
  bool installed = false;       // false when an earlier logger stays in place
  std::filesystem::path file;   // kelm.log's path (set even when not open)
};

LoggingOutcome init_logging(const LoggingOptions& options);

// Whether console colours are on for a NO_COLOR value.
bool colours_enabled(const std::optional<std::string>& no_color);

}  // namespace kelm::desktop
