#include "app/logging.h"

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <system_error>
#include <vector>

namespace kelm::desktop {

namespace {
constexpr const char* kLoggerName = "kelm_desktop_lib";
}

bool colours_enabled(const std::optional<std::string>& no_color) { return !no_color || no_color->empty(); }

LoggingOutcome init_logging(const LoggingOptions& options) {
  LoggingOutcome outcome;
  outcome.colours = colours_enabled(options.no_color);
  outcome.file = options.data_dir / "logs" / "kelm.log";

  // A logger of ours is already installed (setup ran before in this process):
  // keep it.
  if (spdlog::get(kLoggerName)) return outcome;

  std::vector<spdlog::sink_ptr> sinks;
  auto console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(
      outcome.colours ? spdlog::color_mode::automatic : spdlog::color_mode::never);
  sinks.push_back(console);

  std::error_code ec;
  std::filesystem::create_directories(outcome.file.parent_path(), ec);
  if (!ec) {
    try {
      sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(outcome.file.string(), false));
      outcome.file_open = true;
    } catch (const spdlog::spdlog_ex&) {
      // No log file: the console alone carries the log.
    }
  }

  auto logger = std::make_shared<spdlog::logger>(kLoggerName, sinks.begin(), sinks.end());
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  spdlog::set_default_logger(logger);
  if (options.level_filter && !options.level_filter->empty()) {
    // An unusable filter leaves the level at info.
    try {
      spdlog::cfg::helpers::load_levels(*options.level_filter);
    } catch (...) {
      logger->set_level(spdlog::level::info);
    }
  }
  outcome.installed = true;
  return outcome;
}

}  // namespace kelm::desktop
