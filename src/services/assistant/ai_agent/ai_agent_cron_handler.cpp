#include "services/assistant/ai_agent/ai_agent_cron_handler.h"

#include <nlohmann/json.hpp>

#include "utils/json/record.h"

namespace zq::services::ai_agent {

boost::asio::awaitable<cron::CronRunResult> AiAgentCronHandler::handle(db::models::CronJob job) {
  auto payload = utils::json::from_json<AiAgentCronPayload>(job.payload_json);
  if (!payload)
    co_return cron::CronRunResult{cron::CronRunStatus::error, std::nullopt,
                                  "Invalid payload: " + payload.error().to_string()};
  std::optional<std::string> task;
  if (!payload->task_type.empty()) task = payload->task_type;
  auto dispatching = dispatcher_->dispatch(payload->assistant_id, job.id, std::move(task), DispatchTrigger::scheduled);
  auto execution = co_await std::move(dispatching);
  if (!execution) co_return cron::CronRunResult{cron::CronRunStatus::error, std::nullopt, std::move(execution.error())};
  nlohmann::ordered_json result;
  result["execution_id"] = *execution;
  result["assistant_id"] = payload->assistant_id;
  co_return cron::CronRunResult{cron::CronRunStatus::ok, result.dump(), std::nullopt};
}

}  // namespace zq::services::ai_agent
