/*
 * Installs a default spdlog logger that writes to standard error, then loads the levels. Both
 * entry points replace the logger first, so that the levels apply to the new one. The environment
 * is consulted by init_logging alone.
 */
#include "utils/logging.h"

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "utils/env.h"

namespace zq::utils {

namespace {

constexpr const char* kLoggerName = "zelqo";

// Lower-cases the name before the lookup, so "DEBUG" gives debug. An unknown name gives nothing,
// which lets the caller tell it from a real "off".
std::optional<spdlog::level::level_enum> parse_level(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto level = spdlog::level::from_str(text);
  // from_str answers "off" for every name it does not know.
  if (level == spdlog::level::off && text != "off") return std::nullopt;
  return level;
}

}  // namespace

void init_logging() {
  spdlog::set_default_logger(
      std::make_shared<spdlog::logger>(kLoggerName, std::make_shared<spdlog::sinks::stderr_color_sink_mt>()));

  const auto requested = env::get("ZQ_LOG");
  const auto level = requested ? parse_level(*requested) : std::nullopt;
  // Levels by logger name also apply to loggers registered later.
  spdlog::cfg::helpers::load_levels(level ? spdlog::level::to_string_view(*level).data()
                                          : fmt::format("info,{}=debug", kLoggerName));
  // Comes after the logger and levels are in place, so the warning goes out through them; the
  // fallback levels let it pass.
  if (requested && !level) {
    spdlog::warn("Ignoring ZQ_LOG=\"{}\": not a log level (trace, debug, info, warn, error, critical, off)",
                 *requested);
  }
}

void init_debug_logging(bool colour) {
  const auto mode = colour ? spdlog::color_mode::always : spdlog::color_mode::never;
  spdlog::set_default_logger(
      std::make_shared<spdlog::logger>(kLoggerName, std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode)));
  spdlog::cfg::helpers::load_levels("debug");
}

}  // namespace zq::utils
