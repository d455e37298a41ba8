// Execution plans: created, read, changed and moved through their phases,
// their nodes and edges, the Mermaid drawing, and the plan-scheduler job that
// runs them. Node and edge routes ignore their plan segment, which is "_".
#include <chrono>

#include "task_tool_server/agent_server.h"
#include "utils/text/percent_encoding.h"
#include "utils/values/time.h"

namespace zq::task_tool_server {

namespace {

// create_plan fills the first six members by position. trigger_type comes last so that it keeps
// "user"; a member added before it would shift the values.
struct PlanToolsCreate {
  std::string project_id;
  std::string title;
  OptionalText description;
  OptionalText project_type;
  OptionalText run_mode;
  OptionalText source_prompt;
  std::string trigger_type = "user";
};
BOOST_DESCRIBE_STRUCT(PlanToolsCreate, (),
                      (project_id, title, description, project_type, run_mode, source_prompt, trigger_type))

struct PlanToolsChange {
  // An absent member is sent as null, so an update without changes still sends three keys.
  OptionalText title;
  OptionalText description;
  OptionalText run_mode;
};
BOOST_DESCRIBE_STRUCT(PlanToolsChange, (), (title, description, run_mode))

struct PlanToolsPhase {
  std::string phase;
};
BOOST_DESCRIBE_STRUCT(PlanToolsPhase, (), (phase))

struct PlanToolsNodeChange {
  OptionalText title;
  OptionalText description;
  OptionalText status;
  OptionalText node_type;
  std::optional<std::int64_t> priority;
  OptionalText task_id;
  // Optional, so that false, which clears the flag, differs from null, which stands for an
  // argument left out.
  std::optional<bool> needs_clarification;
  OptionalText clarification_note;
};
BOOST_DESCRIBE_STRUCT(PlanToolsNodeChange, (),
                      (title, description, status, node_type, priority, task_id, needs_clarification,
                       clarification_note))

struct PlanToolsPayload {
  // Encoded on its own and then placed as text in a job's payload_json.
  std::string plan_id;
};
BOOST_DESCRIBE_STRUCT(PlanToolsPayload, (), (plan_id))

struct PlanToolsSchedulerJob {
  // start_plan_execution sets the members without a default: the name, the schedule, the payload
  // and the first run. The others are the same for each plan job.
  std::string name;
  std::string description = "Automated plan node scheduling";
  std::string schedule_kind;
  // Text for each kind of schedule, so the default 120 is sent as "120".
  std::string schedule_value;
  std::string handler_kind = "plan_scheduler";
  // JSON inside a JSON string: the body shows it as "{\"plan_id\":\"pl1\"}" with its quotes
  // escaped.
  std::string payload_json;
  bool enabled = true;
  std::int64_t max_retries = 0;
  std::string next_run_at;
};
BOOST_DESCRIBE_STRUCT(PlanToolsSchedulerJob, (),
                      (name, description, schedule_kind, schedule_value, handler_kind, payload_json, enabled,
                       max_retries, next_run_at))

std::string plan_path(std::string_view plan_id) {
  // The id is encoded as one segment, so "pl/1?x" gives pl%2F1%3Fx and can neither add a segment
  // nor start a query. Callers append fixed suffixes such as /nodes after it.
  return "/api/execution-plans/" + utils::encode_path_segment(plan_id);
}

}  // namespace

awaitable<mcp::CallOutcome> AgentServer::create_plan(CreatePlanParams params) const {
  PlanToolsCreate body{std::move(params.project_id),  std::move(params.title),    std::move(params.description),
                       std::move(params.project_type), std::move(params.run_mode), std::move(params.source_prompt)};
  auto op = pass_on(api_request("POST", "/api/execution-plans", utils::json::to_json(body)));
  co_return co_await std::move(op);
}

awaitable<mcp::CallOutcome> AgentServer::get_plan(GetPlanParams params) const {
  // No body is sent, and the reply's data goes to the agent as it came.
  auto op = pass_on(api_request("GET", plan_path(params.plan_id)));
  co_return co_await std::move(op);
}

awaitable<mcp::CallOutcome> AgentServer::update_plan(UpdatePlanParams params) const {
  PlanToolsChange body{std::move(params.title), std::move(params.description), std::move(params.run_mode)};
  auto op = pass_on(api_request("PUT", plan_path(params.plan_id), utils::json::to_json(body)));
  co_return co_await std::move(op);
}

awaitable<mcp::CallOutcome> AgentServer::advance_plan(AdvancePlanParams params) const {
  // The phase is not checked here; whatever text the agent gives is sent.
  auto op = pass_on(api_request("POST", plan_path(params.plan_id) + "/advance",
                                utils::json::to_json(PlanToolsPhase{std::move(params.phase)})));
  co_return co_await std::move(op);
}

// The cron service starts no job without a first run: "at" runs at its time,
// the others at once and then on their schedule.
awaitable<mcp::CallOutcome> AgentServer::start_plan_execution(StartPlanExecutionParams params) const {
  // plan_id is needed twice, in the name and in the payload, so it is copied and not moved.
  PlanToolsSchedulerJob job;
  job.name = "Plan Scheduler: " + params.plan_id;
  job.schedule_kind = params.schedule_kind.value_or("every");
  // Only an absent value becomes "120"; an empty string is passed on as it is.
  job.schedule_value = params.schedule_value.value_or("120");
  job.payload_json = utils::json::to_json(PlanToolsPayload{params.plan_id});
  // Reads the kind and value set above, so it has to come after them. For "at" with
  // 2026-05-01T09:00:00Z that same text becomes the first run; any other kind, "cron" included,
  // takes the current UTC time.
  job.next_run_at = job.schedule_kind == "at" ? job.schedule_value
                                              : utils::format_rfc3339_offset(utils::now_utc());
  // Each call posts a new job, with no look for one that already runs the plan.
  auto op = pass_on(api_request("POST", "/api/cron/jobs", utils::json::to_json(job)));
  co_return co_await std::move(op);
}

awaitable<mcp::CallOutcome> AgentServer::add_plan_node(AddPlanNodeParams params) const {
  const std::string path = plan_path(params.plan_id) + "/nodes";
  // The parameters are sent whole, so plan_id stands in the path and again in the body. They must
  // not be moved from before this line.
  auto op = pass_on(api_request("POST", path, utils::json::to_json(params)));
  co_return co_await std::move(op);
}

awaitable<mcp::CallOutcome> AgentServer::update_plan_node(UpdatePlanNodeParams params) const {
  // node_id is left out of the body because the path below carries it. Braces fill the struct by
  // position, so the order must match its members.
  PlanToolsNodeChange body{std::move(params.title),    std::move(params.description),
                           std::move(params.status),   std::move(params.node_type),
                           params.priority,            std::move(params.task_id),
                           params.needs_clarification, std::move(params.clarification_note)};
  auto op = pass_on(api_request("PUT", "/api/execution-plans/_/nodes/" + utils::encode_path_segment(params.node_id),
                                utils::json::to_json(body)));
  co_return co_await std::move(op);
}

awaitable<mcp::CallOutcome> AgentServer::remove_plan_node(RemovePlanNodeParams params) const {
  // The id of the node alone names what to delete, with no body.
  auto op = pass_on(api_request("DELETE", "/api/execution-plans/_/nodes/" + utils::encode_path_segment(params.node_id)));
  co_return co_await std::move(op);
}

awaitable<mcp::CallOutcome> AgentServer::add_plan_edge(AddPlanEdgeParams params) const {
  const std::string path = plan_path(params.plan_id) + "/edges";
  // As with nodes, plan_id is also in the body, and a dependency_type left out is sent as null.
  auto op = pass_on(api_request("POST", path, utils::json::to_json(params)));
  co_return co_await std::move(op);
}

awaitable<mcp::CallOutcome> AgentServer::remove_plan_edge(RemovePlanEdgeParams params) const {
  auto op = pass_on(api_request("DELETE", "/api/execution-plans/_/edges/" + utils::encode_path_segment(params.edge_id)));
  co_return co_await std::move(op);
}

awaitable<mcp::CallOutcome> AgentServer::get_plan_mermaid(GetPlanMermaidParams params) const {
  // The format defaults to "mindmap" and is otherwise sent without a check or a change of case:
  // FLOWCHART stays FLOWCHART. Encoding it as a query component keeps an & in it from starting
  // another parameter.
  auto op = pass_on(api_request("GET", plan_path(params.plan_id) + "/mermaid?format=" +
                                           utils::encode_query_component(params.format.value_or("mindmap"))));
  co_return co_await std::move(op);
}

}  // namespace zq::task_tool_server
