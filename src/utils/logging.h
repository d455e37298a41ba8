// Process-wide logging set-up on spdlog. Call init_logging from a program's
// entry before other threads log; logging itself is thread-safe afterwards.
#pragma once

namespace zq::utils {

// Logs to standard error. Zelqo's own code logs through the default logger
// "zelqo", at debug; loggers of other libraries default to info. `ZQ_LOG`
// naming a level (trace, debug, info, warn, error, critical, off; any case)
// sets every logger to it; any other value is reported and ignored.
void init_logging();

// For programs whose filter is fixed: every logger at debug, no ZQ_LOG, colour
// codes always or never (not guessed from the terminal), to standard error.
void init_debug_logging(bool colour);

}  // namespace zq::utils
