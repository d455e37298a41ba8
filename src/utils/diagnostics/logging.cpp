#include "utils/diagnostics/logging.h"

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <optional>
#include <string>
#include <vector>

#include "utils/diagnostics/breadcrumbs.h"
#include "utils/process/env.h"
#include "utils/text/text.h"

namespace zq::utils {

namespace {

constexpr const char* kLoggerName = "zelqo";

std::optional<spdlog::level::level_enum> parse_level(std::string text) {
  text = ascii_lower(text);
  const auto level = spdlog::level::from_str(text);
  // from_str answers "off" for every name it does not know.
  if (level == spdlog::level::off && text != "off") return std::nullopt;
  return level;
}

}  // namespace

void init_logging() { init_logging(LogTargets{}); }

void init_logging(const LogTargets& targets) {
  std::vector<spdlog::sink_ptr> sinks;
  if (targets.to_stdout) {
    sinks.push_back(std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
  } else {
    sinks.push_back(std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
  }
  std::optional<std::string> file_error;
  if (targets.log_dir) {
    try {
      std::filesystem::create_directories(*targets.log_dir);
      sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
          (*targets.log_dir / "zelqo.log").string(), kLogFileLimit, 1));
    } catch (const std::exception& e) {
      file_error = e.what();
    }
  }
  sinks.push_back(sentry::breadcrumb_sink());
  spdlog::set_default_logger(std::make_shared<spdlog::logger>(kLoggerName, sinks.begin(), sinks.end()));
  if (file_error) spdlog::warn("Cannot write the log file: {}", *file_error);

  const auto requested = env::get("ZQ_LOG");
  const auto level = requested ? parse_level(*requested) : std::nullopt;
  // Levels by logger name also apply to loggers registered later.
  spdlog::cfg::helpers::load_levels(level ? spdlog::level::to_string_view(*level).data()
                                          : fmt::format("info,{}=debug", kLoggerName));
  if (requested && !level) {
    spdlog::warn("Ignoring ZQ_LOG=\"{}\": not a log level (trace, debug, info, warn, error, critical, off)",
                 *requested);
  }
}

void init_debug_logging(bool colour) {
  const auto mode = colour ? spdlog::color_mode::always : spdlog::color_mode::never;
  const std::vector<spdlog::sink_ptr> sinks = {std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode),
                                                sentry::breadcrumb_sink()};
  spdlog::set_default_logger(std::make_shared<spdlog::logger>(kLoggerName, sinks.begin(), sinks.end()));
  spdlog::cfg::helpers::load_levels("debug");
}

}  // namespace zq::utils
