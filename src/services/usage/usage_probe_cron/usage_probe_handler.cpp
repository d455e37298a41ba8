#include "services/usage/usage_probe_cron/usage_probe_handler.h"

#include <algorithm>

#include "utils/json/record.h"

namespace zq::services::usage_probe_cron {

struct UsageProbeRun {
  std::int64_t probed = 0;
  std::int64_t successful = 0;
  std::vector<usage_probe::ProbeResult> results;
};
BOOST_DESCRIBE_STRUCT(UsageProbeRun, (), (probed, successful, results))

boost::asio::awaitable<cron::CronRunResult> UsageProbeHandler::handle(db::models::CronJob) {
  auto probing = usage_probe::probe_all(probes_);
  UsageProbeRun run;
  run.results = co_await std::move(probing);
  run.probed = static_cast<std::int64_t>(run.results.size());
  run.successful = std::ranges::count(run.results, true, &usage_probe::ProbeResult::success);
  cron::CronRunResult out;
  out.result_json = utils::json::to_json(run);
  if (run.successful == 0) {
    out.status = cron::CronRunStatus::error;
    out.error_message = "All probes failed";
  }
  co_return out;
}

}  // namespace zq::services::usage_probe_cron
