// What a scheduled job does: the handler registered under the job's handler
// kind, and the outcome of one run as the run log stores it. Handlers are
// called from the cron loop and from manual runs, possibly at once.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "db/models/cron_job.h"

namespace zq::services::cron {

enum class CronRunStatus { ok, error, timeout };

// "ok", "error" or "timeout", as stored in the run log.
std::string_view status_text(CronRunStatus status);

struct CronRunResult {
  CronRunStatus status = CronRunStatus::ok;
  std::optional<std::string> result_json;
  std::optional<std::string> error_message;
};

class CronJobHandler {
 public:
  virtual ~CronJobHandler() = default;
  // Runs the job once; failure is reported in the result, not thrown.
  virtual boost::asio::awaitable<CronRunResult> handle(db::models::CronJob job) = 0;
  // A fixed text naming the handler, for the registration log line.
  virtual std::string_view description() const = 0;
};

}  // namespace zq::services::cron
