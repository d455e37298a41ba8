// Process-wide logging set-up on spdlog. Call init_logging from a program's
// entry before other threads log; logging itself is thread-safe afterwards.
#pragma once

namespace zq::utils {

// Logs to standard error. Zelqo's own code logs through the default logger
// "zelqo", at debug; loggers of other libraries default to info. `ZQ_LOG`
// naming a level (trace, debug, info, warn, error, critical, off; any case)
// sets every logger to it; any other value is reported and ignored.
void init_logging();

}  // namespace zq::utils
