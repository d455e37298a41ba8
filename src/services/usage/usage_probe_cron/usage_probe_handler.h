// The scheduled usage probe: the cron handler of kind "usage_probe" probes
// the three providers and leaves their results in the run log. Holds only
// where the probes look; thread-safe.
#pragma once

#include "services/planning/cron/cron_job_handler.h"
#include "services/usage/usage_probe/usage_probe.h"

namespace zq::services::usage_probe_cron {

class UsageProbeHandler final : public cron::CronJobHandler {
 public:
  explicit UsageProbeHandler(usage_probe::UsageProbes probes) : probes_(std::move(probes)) {}

  // "ok" when a probe succeeded, else "error" with "All probes failed"; the
  // result text {"probed","successful","results"} either way. The job's
  // payload is not read.
  boost::asio::awaitable<cron::CronRunResult> handle(db::models::CronJob job) override;
  std::string_view description() const override { return "Periodic usage probe for all AI providers"; }

 private:
  usage_probe::UsageProbes probes_;
};

}  // namespace zq::services::usage_probe_cron
