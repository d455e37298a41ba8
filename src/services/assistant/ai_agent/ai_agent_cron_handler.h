// AiAgentCronHandler: the cron handler "ai_agent", which starts the run of
// the assistant a job's payload names through the shared dispatcher. A run
// of the job ends once the agent has started (or was refused); the run's own
// end is recorded on its execution. No state of its own; thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe.hpp>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "services/assistant/ai_agent/agent_dispatch.h"
#include "services/planning/cron/cron_job_handler.h"

namespace zq::services::ai_agent {

// The payload of an "ai_agent" job; the schedule routes write all three.
// An empty `task_type` means none: the dispatcher then reads the payload itself.
struct AiAgentCronPayload {
  std::string assistant_id;
  std::string task_type;
  bool requires_approval = false;  // read and accepted; the run is the same
  static constexpr bool json_reads_array = true;
  static constexpr std::array json_optional_keys = {std::string_view("task_type"),
                                                    std::string_view("requires_approval")};
};
BOOST_DESCRIBE_STRUCT(AiAgentCronPayload, (), (assistant_id, task_type, requires_approval))

inline constexpr std::string_view kAiAgentCronDescription = "AI Agent scheduled execution";

class AiAgentCronHandler final : public cron::CronJobHandler {
 public:
  explicit AiAgentCronHandler(std::shared_ptr<AgentDispatch> dispatcher) : dispatcher_(std::move(dispatcher)) {}

  // Ok with {"execution_id","assistant_id"}, or the payload's or the dispatcher's error.
  boost::asio::awaitable<cron::CronRunResult> handle(db::models::CronJob job) override;
  std::string_view description() const override { return kAiAgentCronDescription; }

 private:
  std::shared_ptr<AgentDispatch> dispatcher_;
};

}  // namespace zq::services::ai_agent
