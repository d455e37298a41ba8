// Process-wide logging set-up on spdlog. Call init_logging from a program's
// entry before other threads log; logging itself is thread-safe afterwards.
// Messages at info level and above are also the crash reports' breadcrumbs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace zq::utils {

// Where the window's log goes besides the level rules of init_logging.
struct LogTargets {
  std::optional<std::filesystem::path> log_dir;  // "zelqo.log" there, rotated at kLogFileLimit
  bool to_stdout = false;                        // standard output instead of standard error
};

inline constexpr std::size_t kLogFileLimit = 5'000'000;

// Logs to standard error. Zelqo's own code logs through the default logger
// "zelqo", at debug; loggers of other libraries default to info. `ZQ_LOG`
// naming a level (trace, debug, info, warn, error, critical, off; any case)
// sets every logger to it; any other value is reported and ignored.
void init_logging();
// The same rules, to the given targets. A log file that can't be opened is
// reported on the other target and left out.
void init_logging(const LogTargets& targets);

// For programs whose filter is fixed: every logger at debug, no ZQ_LOG, colour
// codes always or never (not guessed from the terminal), to standard error.
void init_debug_logging(bool colour);

}  // namespace zq::utils
