// PlanSchedulerHandler: the cron handler "plan_scheduler", which works one
// executing plan a run: its pending nodes whose blockers are done go to
// "in_progress", those with an assistant are handed to the dispatcher (when
// there is one), and the plan is completed once every task and milestone is
// completed or skipped. Holds no state between runs; thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/models/plan_edge.h"
#include "db/models/plan_node.h"
#include "db/pool.h"
#include "services/assistant/ai_agent/agent_dispatch.h"
#include "services/planning/cron/cron_job_handler.h"

namespace zq::services::execution_plans {

// The job's payload: the plan it works.
struct PlanSchedulerPayload {
  std::string plan_id;
};
BOOST_DESCRIBE_STRUCT(PlanSchedulerPayload, (), (plan_id))

inline constexpr std::string_view kPlanSchedulerDescription =
    "Execution plan scheduler \u2014 advances actionable nodes";

class PlanSchedulerHandler final : public cron::CronJobHandler {
 public:
  // Without a dispatcher, nodes advance and nothing is dispatched.
  PlanSchedulerHandler(db::Pool pool, std::shared_ptr<ai_agent::AgentDispatch> dispatcher)
      : pool_(std::move(pool)), dispatcher_(std::move(dispatcher)) {}

  boost::asio::awaitable<cron::CronRunResult> handle(db::models::CronJob job) override;
  std::string_view description() const override { return kPlanSchedulerDescription; }

  // The pending nodes none of whose "blocks" sources among `nodes` is still
  // unfinished, in the order of `nodes`.
  static std::vector<db::models::PlanNode> find_actionable_nodes(const std::vector<db::models::PlanNode>& nodes,
                                                                 const std::vector<db::models::PlanEdge>& edges);

 private:
  db::Pool pool_;  // a shared handle
  std::shared_ptr<ai_agent::AgentDispatch> dispatcher_;
};

}  // namespace zq::services::execution_plans
