/*
 * Answers a run without waiting or reading the job: an error status and a message built from kind_
 * are returned.
 */
#include "local_deployment/pending_services.h"

namespace zq::local_deployment {

boost::asio::awaitable<services::cron::CronRunResult> PendingCronHandler::handle(db::models::CronJob) {
  co_return services::cron::CronRunResult{services::cron::CronRunStatus::error, std::nullopt,
                                          kind_ + " handler is not available in this build"};
}

}  // namespace zq::local_deployment
