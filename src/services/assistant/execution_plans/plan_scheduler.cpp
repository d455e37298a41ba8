/*
 * Runs one tick of a plan on behalf of a cron job. It marks the pending nodes that nothing blocks
 * as in progress, starts an agent for those with an assistant, and closes the plan once its tasks
 * and milestones are done. Ticks pass state to each other only through the database, and each step
 * is awaited before the next begins. A failure to load the plan, nodes or edges ends the tick with
 * an error; failures after that leave the result ok.
 */
#include "services/assistant/execution_plans/plan_scheduler.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <map>

#include "db/models/cron_job.h"
#include "db/models/execution_plan.h"
#include "utils/async/runtime.h"
#include "utils/json/record.h"

namespace zq::services::execution_plans {

using boost::asio::awaitable;
using cron::CronRunResult;
using cron::CronRunStatus;
using db::models::ExecutionPlan;
using db::models::PlanEdge;
using db::models::PlanNode;

namespace {

struct PlanSchedulerSkipped {
  bool skipped = true;
  std::string reason;
};
// Boost.Describe exposes just the members named here, so a new field has to be added to this list
// as well.
BOOST_DESCRIBE_STRUCT(PlanSchedulerSkipped, (), (skipped, reason))

struct PlanSchedulerTick {
  std::string plan_id;
  std::uint64_t nodes_advanced = 0;
  bool plan_completed = false;
};
BOOST_DESCRIBE_STRUCT(PlanSchedulerTick, (), (plan_id, nodes_advanced, plan_completed))

CronRunResult plan_scheduler_error(std::string message) {
  return CronRunResult{CronRunStatus::error, std::nullopt, std::move(message)};
}

// Decides both whether a blocker is out of the way and whether the plan can close. "failed" is not
// done, so a failed node holds back the nodes it blocks and, if it is a task or milestone, keeps
// the plan open.
bool plan_node_done(std::string_view status) { return status == "completed" || status == "skipped"; }

}  // namespace

std::vector<PlanNode> PlanSchedulerHandler::find_actionable_nodes(const std::vector<PlanNode>& nodes,
                                                                  const std::vector<PlanEdge>& edges) {
  // Keys are views of the ids inside `nodes` and values point to its elements, so both hold only
  // while that vector is unchanged. For a repeated id the first node is kept.
  std::map<std::string_view, const PlanNode*> by_id;
  for (const auto& n : nodes) by_id.emplace(n.id, &n);
  std::vector<PlanNode> out;
  for (const auto& n : nodes) {
    if (n.status != "pending") continue;
    bool blocked = false;
    for (const auto& e : edges) {
      // Only incoming "blocks" edges hold a node back. If a blocks b, b waits while a is in
      // progress and is picked once a is completed or skipped.
      if (e.to_node_id != n.id || e.dependency_type != "blocks") continue;
      auto source = by_id.find(e.from_node_id);
      // An edge from a node outside the list does not block.
      if (source != by_id.end() && !plan_node_done(source->second->status)) {
        blocked = true;
        break;
      }
    }
    if (!blocked) out.push_back(n);
  }
  return out;
}

awaitable<CronRunResult> PlanSchedulerHandler::handle(db::models::CronJob job) {
  auto payload = utils::json::from_json<PlanSchedulerPayload>(job.payload_json);
  if (!payload) co_return plan_scheduler_error("Invalid payload: " + payload.error().to_string());
  const std::string plan_id = payload->plan_id;
  const db::Pool& pool = pool_;

  // The lambda captures locals by reference. They live in the coroutine frame and the call is
  // awaited before the frame can end, a rule that the later blocking calls follow too.
  auto finding = utils::run_blocking([&] { return ExecutionPlan::find_by_id(pool, plan_id); });
  auto plan = co_await std::move(finding);
  // Two checks: the outer value tells whether the query worked, the inner one whether such a plan
  // exists.
  if (!plan) co_return plan_scheduler_error("DB error: " + plan.error().to_string());
  if (!*plan) {
    // Its plan went before it (the plan's deletion takes its job along): the
    // job would fail every 30 s for ever.
    auto removing = utils::run_blocking([&] { return db::models::CronJob::delete_(pool, job.id); });
    if (auto removed = co_await std::move(removing); removed && *removed > 0)
      spdlog::info("Deleted cron job job_id={} of missing plan plan_id={}", job.id, plan_id);
    co_return plan_scheduler_error("Plan not found: " + plan_id);
  }
  // Any other phase is a normal outcome, reported as ok with a reason and with no node touched.
  if ((*plan)->phase != "executing") {
    co_return CronRunResult{CronRunStatus::ok,
                            utils::json::to_json(PlanSchedulerSkipped{
                                true, "Plan phase is '" + (*plan)->phase + "', not 'executing'"}),
                            std::nullopt};
  }

  // Nodes and edges are both loaded before the first write, so a load error leaves the plan as it
  // was.
  auto loading_nodes = utils::run_blocking([&] { return PlanNode::find_by_plan(pool, plan_id); });
  auto nodes = co_await std::move(loading_nodes);
  if (!nodes) co_return plan_scheduler_error("Failed to load nodes: " + nodes.error().to_string());
  auto loading_edges = utils::run_blocking([&] { return PlanEdge::find_by_plan(pool, plan_id); });
  auto edges = co_await std::move(loading_edges);
  if (!edges) co_return plan_scheduler_error("Failed to load edges: " + edges.error().to_string());

  const std::vector<PlanNode> actionable = find_actionable_nodes(*nodes, *edges);
  // Counts the nodes picked, whatever their updates below return.
  PlanSchedulerTick tick{plan_id, actionable.size(), false};

  for (const auto& node : actionable) {
    db::models::UpdatePlanNode update;
    // Once stored, this status keeps the node out of the next tick's choice, which takes pending
    // nodes only.
    update.status = "in_progress";
    auto advancing = utils::run_blocking([&] { return PlanNode::update(pool, node.id, update); });
    auto advanced = co_await std::move(advancing);
    if (!advanced)
      spdlog::warn("Failed to advance node node_id={} error={}", node.id, advanced.error().to_string());
  }

  // The dispatcher is optional: without one, nodes still advance but no agent is started.
  if (dispatcher_) {
    for (const auto& node : actionable) {
      if (!node.assigned_assistant_id) continue;
      const std::string& assistant = *node.assigned_assistant_id;
      auto dispatching = dispatcher_->dispatch(assistant, std::nullopt,
                                               "[Plan Node] " + node.title + "\n\n" + node.description,
                                               ai_agent::DispatchTrigger::scheduled);
      auto exec = co_await std::move(dispatching);
      // A failed dispatch is logged and the loop goes on to the remaining nodes.
      if (!exec) {
        spdlog::warn("Failed to dispatch AI agent for plan node node_id={} assistant={} error={}", node.id, assistant,
                     exec.error());
        continue;
      }
      db::models::UpdatePlanNode link;
      // Ties the node to the run that was just started, using the id the dispatcher returned.
      link.task_id = *exec;
      auto linking = utils::run_blocking([&] { return PlanNode::update(pool, node.id, link); });
      co_await std::move(linking);  // the link's outcome is not checked
      spdlog::info("AI agent dispatched for plan node node_id={} assistant={} exec_id={}", node.id, assistant, *exec);
    }
  }

  // The nodes loaded earlier still carry their old statuses, so they are read again. If that
  // fails, the older copies decide.
  auto reloading = utils::run_blocking([&] { return PlanNode::find_by_plan(pool, plan_id); });
  auto now_nodes = co_await std::move(reloading);
  const std::vector<PlanNode>& current = now_nodes ? *now_nodes : *nodes;
  // Groups and other types do not count. A plan with no task or milestone, or without nodes,
  // therefore passes at once.
  tick.plan_completed = std::ranges::all_of(current, [](const PlanNode& n) {
    return (n.node_type != "task" && n.node_type != "milestone") || plan_node_done(n.status);
  });
  if (tick.plan_completed) {
    db::models::UpdateExecutionPlan done;
    // After this change later ticks stop at the phase check.
    done.phase = "completed";
    auto completing = utils::run_blocking([&] { return ExecutionPlan::update(pool, plan_id, done); });
    auto completed = co_await std::move(completing);
    if (!completed) {
      spdlog::warn("Failed to complete plan plan_id={} error={}", plan_id, completed.error().to_string());
    } else {
      spdlog::info("Plan auto-completed \u2014 all nodes done plan_id={}", plan_id);
    }
  }
  // Ticks that pick no node are not logged here.
  if (tick.nodes_advanced > 0)
    spdlog::info("Plan scheduler tick plan_id={} advanced={} completed={}", plan_id, tick.nodes_advanced,
                 tick.plan_completed);
  co_return CronRunResult{CronRunStatus::ok, utils::json::to_json(tick), std::nullopt};
}

}  // namespace zq::services::execution_plans
