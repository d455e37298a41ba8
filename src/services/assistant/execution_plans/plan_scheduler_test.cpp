/*
 * Exercises the scheduler's handler against stored plans: the fixture's helpers create plan, node
 * and edge rows, run the handler on a payload naming the plan, then compare its result JSON and
 * the rows read back. Nodes change only through runs and set_status, so a test plays the work done
 * between two runs by setting statuses itself. Dispatching is watched through a fake that records
 * its arguments and fails for one chosen assistant id. The last test creates cron job rows too and
 * checks when they disappear.
 */
#include "services/assistant/execution_plans/plan_scheduler.h"

#include <gtest/gtest.h>

#include "db/models/cron_job.h"
#include "db/models/execution_plan.h"
#include "db/models/plan_test_forms.h"
#include "tests/support/migrated_db.h"
#include "utils/async/runtime.h"

namespace zq::services::execution_plans {
namespace {

using db::models::ExecutionPlan;
using db::models::PlanEdge;
using db::models::PlanNode;
using db::models::testing::edge_form;
using db::models::testing::node_form;
using db::models::testing::plan_form;

// Records each dispatch; answers with an execution id, or fails when asked to.
class RecordingDispatch final : public ai_agent::AgentDispatch {
 public:
  // One recorded call, holding dispatch's four arguments as they arrived.
  struct Call {
    std::string assistant_id;
    std::optional<std::string> cron_job_id;
    std::optional<std::string> task_type;
    ai_agent::DispatchTrigger trigger;
  };
  boost::asio::awaitable<std::expected<std::string, std::string>> dispatch(std::string assistant_id,
                                                                           std::optional<std::string> cron_job_id,
                                                                           std::optional<std::string> task_type,
                                                                           ai_agent::DispatchTrigger trigger) override {
    // Recorded before the outcome is chosen, so calls counts failed dispatches as well.
    calls.push_back({assistant_id, cron_job_id, task_type, trigger});
    // The id "broken" selects the failure path; another id such as "helper" yields "exec-helper",
    // which a test can look for in the node's task_id.
    if (assistant_id == "broken") co_return std::unexpected(std::string("no such assistant"));
    co_return "exec-" + assistant_id;
  }
  std::vector<Call> calls;
};

class PlanSchedulerTest : public test::MigratedDbTest {
 protected:
  // The default phase is the one the handler works on; a test passes another to see the plan
  // skipped.
  std::string plan(const std::string& phase = "executing") {
    auto c = plan_form("p", "t");
    c.phase = phase;
    return ExecutionPlan::create(pool(), c)->id;
  }
  // Creates one node and returns its id. A failed insert is reported without ending the test, and
  // the empty string is returned because a function with a result cannot use the ASSERT macros.
  std::string node(const std::string& plan_id, const std::string& title, const std::string& status = "pending",
                   const std::string& type = "task", std::optional<std::string> assistant = std::nullopt) {
    auto c = node_form(plan_id, title);
    c.status = status;
    c.node_type = type;
    c.assigned_assistant_id = std::move(assistant);
    auto n = PlanNode::create(pool(), c);
    EXPECT_TRUE(n) << n.error().message();
    return n ? n->id : "";
  }
  // The direction is blocker first: with type "blocks", `to` waits for `from`. ASSERT_TRUE leaves
  // only this helper on failure, so the calling test goes on.
  void edge(const std::string& plan_id, const std::string& from, const std::string& to, std::string type = "blocks") {
    ASSERT_TRUE(PlanEdge::create(pool(), edge_form(plan_id, from, to, std::move(type))));
  }
  // Builds a new handler for each call, so whatever one run passes to the next has to go through
  // the database. The job is not stored; only its payload is filled in.
  cron::CronRunResult run(const std::string& payload, std::shared_ptr<ai_agent::AgentDispatch> dispatch = nullptr) {
    PlanSchedulerHandler handler(pool(), std::move(dispatch));
    db::models::CronJob job;
    job.payload_json = payload;
    return utils::block_on(handler.handle(job));
  }
  cron::CronRunResult run_plan(const std::string& plan_id,
                               std::shared_ptr<ai_agent::AgentDispatch> dispatch = nullptr) {
    return run(R"({"plan_id":")" + plan_id + R"("})", std::move(dispatch));
  }
  // Reads the row afresh, as a node fetched before a run would not show its changes. Both the
  // query result and the optional inside it are unwrapped unchecked, so the id must belong to an
  // existing node.
  PlanNode stored(const std::string& id) { return **PlanNode::find_by_id(pool(), id); }
  // Stands in for the work that finishes a node between runs; fields left unset in the update keep
  // their stored values.
  void set_status(const std::string& id, const std::string& status) {
    db::models::UpdatePlanNode u;
    u.status = status;
    ASSERT_TRUE(PlanNode::update(pool(), id, u));
  }
  // The exact text of a successful run's result, key order included, since the tests compare
  // strings. With plan "p1", 1 and false it gives nodes_advanced 1 and plan_completed false.
  std::string result(const std::string& plan_id, int advanced, bool completed) {
    return R"({"plan_id":")" + plan_id + R"(","nodes_advanced":)" + std::to_string(advanced) + R"(,"plan_completed":)" +
           (completed ? "true" : "false") + "}";
  }
};

TEST_F(PlanSchedulerTest, APlanNotExecutingIsSkippedUntouched) {
  const std::string p = plan("tasks");
  const std::string a = node(p, "a");
  const auto r = run_plan(p);
  // A skip counts as a successful run, with the reason in the result and not in an error.
  EXPECT_EQ(r.status, cron::CronRunStatus::ok);
  EXPECT_EQ(r.result_json, R"({"skipped":true,"reason":"Plan phase is 'tasks', not 'executing'"})");
  EXPECT_EQ(stored(a).status, "pending");
}

TEST_F(PlanSchedulerTest, BlockedNodesWaitForTheirBlockersAndTheLastRunCompletesThePlan) {
  const std::string p = plan();
  const std::string a = node(p, "a", "completed"), b = node(p, "b"), c = node(p, "c");
  // The chain is a, b, c with a already completed, so the first run can free b alone.
  edge(p, a, b);
  edge(p, b, c);
  EXPECT_EQ(run_plan(p).result_json, result(p, 1, false));
  EXPECT_EQ(stored(b).status, "in_progress");
  // Starting b does not release c: a blocker has to be finished, and in_progress is not.
  EXPECT_EQ(stored(c).status, "pending");
  set_status(b, "completed");
  EXPECT_EQ(run_plan(p).result_json, result(p, 1, false));
  EXPECT_EQ(stored(c).status, "in_progress");
  // Skipped counts as finished, so the third run advances 0 nodes and still completes the plan.
  set_status(c, "skipped");
  EXPECT_EQ(run_plan(p).result_json, result(p, 0, true));
  EXPECT_EQ((*ExecutionPlan::find_by_id(pool(), p))->phase, "completed");
  // Completion changes the phase, so a further run takes the skip path.
  EXPECT_EQ(run_plan(p).result_json, R"({"skipped":true,"reason":"Plan phase is 'completed', not 'executing'"})");
}

TEST_F(PlanSchedulerTest, OnlyBlockingEdgesFromUnfinishedNodesHoldBack) {
  const std::string p = plan();
  const std::string pending = node(p, "pending", "pending", "spec");
  const std::string failed = node(p, "failed", "failed");
  const std::string requires_pending = node(p, "requires");
  const std::string blocked_by_failed = node(p, "blocked");
  const std::string group = node(p, "group", "pending", "group");
  edge(p, pending, requires_pending, "requires");
  edge(p, failed, blocked_by_failed);
  // The stored edges are copied so that one more can be added in memory only.
  std::vector<PlanEdge> edges = *PlanEdge::find_by_plan(pool(), p);
  // An edge whose source is not among the nodes must not hold its target back. It is never stored,
  // so the run further down does without it.
  PlanEdge from_gone;
  from_gone.from_node_id = "gone";
  from_gone.to_node_id = group;
  from_gone.dependency_type = "blocks";
  edges.push_back(from_gone);
  std::vector<std::string> ids;
  const auto actionable = PlanSchedulerHandler::find_actionable_nodes(*PlanNode::find_by_plan(pool(), p), edges);
  for (const auto& n : actionable) ids.push_back(n.title);
  // Of five nodes, "failed" is left out because it is not pending, and "blocked" because its
  // blocker is unfinished. "requires" stays in although its source is pending, as its edge is not
  // a blocking one.
  EXPECT_EQ(ids, (std::vector<std::string>{"pending", "requires", "group"}));

  // A failed task keeps the plan from completing, and its target waits for good.
  EXPECT_EQ(run_plan(p).result_json, result(p, 3, false));
  EXPECT_EQ(stored(group).status, "in_progress");
  EXPECT_EQ(stored(blocked_by_failed).status, "pending");
  // Nothing is left to advance and the plan stays open, so further runs repeat this result until a
  // status changes.
  EXPECT_EQ(run_plan(p).result_json, result(p, 0, false));
}

TEST_F(PlanSchedulerTest, APlanOfSpecsAndGroupsCompletesAtItsFirstRun) {
  const std::string p = plan();
  const std::string s = node(p, "s", "pending", "spec");
  node(p, "g", "pending", "group");
  // Only tasks and milestones count towards completion and this plan has neither, so it completes
  // in the very run that moves both nodes to in_progress.
  EXPECT_EQ(run_plan(p).result_json, result(p, 2, true));
  EXPECT_EQ(stored(s).status, "in_progress");
  EXPECT_EQ((*ExecutionPlan::find_by_id(pool(), p))->phase, "completed");
}

TEST_F(PlanSchedulerTest, AssignedNodesAreDispatchedAndLinkedOnlyWhenTheDispatchWorks) {
  const std::string p = plan();
  const std::string ok = node(p, "Build", "pending", "task", "helper");
  const std::string bad = node(p, "Ship", "pending", "task", "broken");
  const std::string none = node(p, "Plain");
  // An earlier link is stored on the node whose dispatch will fail, so the test can tell an
  // untouched task_id from a cleared one.
  db::models::UpdatePlanNode with_task;
  with_task.task_id = "old";
  ASSERT_TRUE(PlanNode::update(pool(), bad, with_task));
  db::models::UpdatePlanNode described;
  described.description = "the details";
  ASSERT_TRUE(PlanNode::update(pool(), ok, described));

  auto dispatch = std::make_shared<RecordingDispatch>();
  // All three nodes count as advanced: the dispatched one, the one whose dispatch fails and the
  // one without an assistant.
  EXPECT_EQ(run_plan(p, dispatch).result_json, result(p, 3, false));
  ASSERT_EQ(dispatch->calls.size(), 2u);
  EXPECT_EQ(dispatch->calls[0].assistant_id, "helper");
  EXPECT_EQ(dispatch->calls[0].cron_job_id, std::nullopt);
  // The dispatched text is the marked title, a blank line, then the node's description.
  EXPECT_EQ(dispatch->calls[0].task_type, "[Plan Node] Build\n\nthe details");
  EXPECT_EQ(dispatch->calls[0].trigger, ai_agent::DispatchTrigger::scheduled);
  EXPECT_EQ(stored(ok).status, "in_progress");
  EXPECT_EQ(stored(ok).task_id, "exec-helper");
  EXPECT_EQ(stored(bad).status, "in_progress");
  // A failed dispatch neither undoes the advance nor touches the link the node had.
  EXPECT_EQ(stored(bad).task_id, "old");
  EXPECT_EQ(stored(none).task_id, std::nullopt);
  // In progress now: never dispatched again.
  EXPECT_EQ(run_plan(p, dispatch).result_json, result(p, 0, false));
  // Still two calls: the failed dispatch is not retried either, because its node is no longer
  // pending.
  EXPECT_EQ(dispatch->calls.size(), 2u);
}

TEST_F(PlanSchedulerTest, WithoutADispatcherAssignedNodesStillAdvance) {
  const std::string p = plan();
  const std::string n = node(p, "n", "pending", "task", "helper");
  // The helper's default dispatcher is null; the node still counts as advanced but gets no
  // task_id.
  EXPECT_EQ(run_plan(p).result_json, result(p, 1, false));
  EXPECT_EQ(stored(n).status, "in_progress");
  EXPECT_EQ(stored(n).task_id, std::nullopt);
}

TEST_F(PlanSchedulerTest, BadPayloadsAndMissingPlansAreErrors) {
  // Valid JSON without plan_id and text that is not JSON fail alike, with the same message prefix.
  const auto no_id = run("{}");
  EXPECT_EQ(no_id.status, cron::CronRunStatus::error);
  EXPECT_TRUE(no_id.error_message->starts_with("Invalid payload: ")) << *no_id.error_message;
  EXPECT_TRUE(run("not json").error_message->starts_with("Invalid payload: "));
  // Here the payload is well formed, so the error comes from the plan lookup.
  const auto missing = run_plan("P");
  EXPECT_EQ(missing.status, cron::CronRunStatus::error);
  EXPECT_EQ(missing.error_message, "Plan not found: P");
}

// A plan's job goes with the plan; a job whose plan went before it deletes
// itself at its next run instead of failing every 30 s for ever.
TEST_F(PlanSchedulerTest, APlansSchedulerJobGoesWithThePlan) {
  // Stores a scheduler job. The payload is passed apart from the plan id so that a job can carry
  // one that does not parse.
  const auto job_of = [&](const std::string& plan_id, const std::string& payload) {
    db::models::CreateCronJob c;
    c.name = "plan-scheduler:" + plan_id;
    c.schedule_kind = "every";
    c.schedule_value = "30";
    c.handler_kind = "plan_scheduler";
    c.payload_json = payload;
    return db::models::CronJob::create(pool(), c).value();
  };
  const auto deleted = plan(), kept = plan();
  const auto deleted_job = job_of(deleted, R"({"plan_id":")" + deleted + R"("})");
  const auto kept_job = job_of(kept, R"({"plan_id":")" + kept + R"("})");
  // Deleting a plan must cope with a job whose payload is not JSON, and must leave that job alone.
  const auto unreadable = job_of("x", "not json");
  // The count covers the plan's row, not the job removed along with it.
  ASSERT_EQ(*ExecutionPlan::delete_(pool(), deleted), 1u);
  EXPECT_EQ(*db::models::CronJob::find_by_id(pool(), deleted_job.id), std::nullopt);
  // The outer dereference unwraps the query result, so what is tested is whether the row exists.
  EXPECT_TRUE(*db::models::CronJob::find_by_id(pool(), kept_job.id));
  EXPECT_TRUE(*db::models::CronJob::find_by_id(pool(), unreadable.id));

  const auto stale = job_of("gone", R"({"plan_id":"gone"})");
  // The handler is called directly because it needs the stored job, id included; the run helper
  // would build a job that has no row.
  PlanSchedulerHandler handler(pool(), nullptr);
  EXPECT_EQ(utils::block_on(handler.handle(stale)).error_message, "Plan not found: gone");
  EXPECT_EQ(*db::models::CronJob::find_by_id(pool(), stale.id), std::nullopt);
}

}  // namespace
}  // namespace zq::services::execution_plans
