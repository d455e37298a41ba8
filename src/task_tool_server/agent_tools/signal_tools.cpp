// Signal monitors and their events: created, listed and changed, every
// optional member sent as null so that the application keeps its value. A
// creation body is the parameter record itself.
#include "task_tool_server/agent_server.h"
#include "utils/json/value.h"
#include "utils/text/percent_encoding.h"
#include "utils/values/uuid.h"

namespace zq::task_tool_server {

namespace {

// The body of a monitor update. The monitor's id is not a member because it travels in the path.
struct SignalToolsMonitorChange {
  OptionalText name;
  OptionalText config_json;
  std::optional<bool> enabled;
  std::optional<bool> auto_plan;
  std::optional<bool> auto_execute;
};
// The body is written from this list, so a new member has to be named here too; the test compares
// the keys in this order.
BOOST_DESCRIBE_STRUCT(SignalToolsMonitorChange, (), (name, config_json, enabled, auto_plan, auto_execute))

struct SignalToolsEventChange {
  OptionalText status;
  OptionalText plan_id;
  OptionalText severity;
};
BOOST_DESCRIBE_STRUCT(SignalToolsEventChange, (), (status, plan_id, severity))

}  // namespace

// The project must exist: an agent's id names one, never a made-up text.
awaitable<mcp::CallOutcome> AgentServer::create_signal_monitor(CreateSignalMonitorParams params) const {
  // Text that is no UUID ends the call here, before any request. The path below is built from the
  // parsed value, not from the agent's text.
  const auto project = utils::Uuid::parse(params.project_id);
  if (!project) co_return err("Project not found: " + params.project_id);
  auto finding = send_request<utils::json::Value>(api_request("GET", "/api/projects/" + project->to_string()));
  // The project itself is not used: only a failed look-up matters, and it becomes the outcome of
  // the call, with no creation sent.
  if (auto found = co_await std::move(finding); !found) co_return std::move(found.error());
  auto op = pass_on(api_request("POST", "/api/signal-monitors", utils::json::to_json(params)));
  co_return co_await std::move(op);
}

// Unlike creation, listing does not check the project; the id is only encoded, so "p 1" is asked
// for as project_id=p%201.
awaitable<mcp::CallOutcome> AgentServer::list_signal_monitors(ListSignalMonitorsParams params) const {
  auto op = pass_on(
      api_request("GET", "/api/signal-monitors?project_id=" + utils::encode_query_component(params.project_id)));
  co_return co_await std::move(op);
}

awaitable<mcp::CallOutcome> AgentServer::update_signal_monitor(UpdateSignalMonitorParams params) const {
  SignalToolsMonitorChange body{std::move(params.name), std::move(params.config_json), params.enabled,
                                params.auto_plan, params.auto_execute};
  // The id is read here after the other members were moved out, so it must not be moved with them.
  auto op = pass_on(api_request("PUT", "/api/signal-monitors/" + utils::encode_path_segment(params.monitor_id),
                                utils::json::to_json(body)));
  co_return co_await std::move(op);
}

awaitable<mcp::CallOutcome> AgentServer::list_signal_events(ListSignalEventsParams params) const {
  std::string query;
  // monitor_id comes first whatever order the agent used. With "m1" and "new" the query grows to
  // monitor_id=m1&status=new; with neither it stays empty and the question mark is left out below.
  if (params.monitor_id) query = "monitor_id=" + utils::encode_query_component(*params.monitor_id);
  // The inner parentheses build a std::string first; without them two character pointers would be
  // added, which does not compile.
  if (params.status) query += (query.empty() ? "" : "&") + ("status=" + utils::encode_query_component(*params.status));
  auto op = pass_on(api_request("GET", "/api/signal-events" + (query.empty() ? "" : "?" + query)));
  co_return co_await std::move(op);
}

// The monitor is not looked up first, and values such as the severity are left for the application
// to judge.
awaitable<mcp::CallOutcome> AgentServer::create_signal_event(CreateSignalEventParams params) const {
  auto op = pass_on(api_request("POST", "/api/signal-events", utils::json::to_json(params)));
  co_return co_await std::move(op);
}

awaitable<mcp::CallOutcome> AgentServer::update_signal_event(UpdateSignalEventParams params) const {
  SignalToolsEventChange body{std::move(params.status), std::move(params.plan_id), std::move(params.severity)};
  auto op = pass_on(api_request("PUT", "/api/signal-events/" + utils::encode_path_segment(params.event_id),
                                utils::json::to_json(body)));
  co_return co_await std::move(op);
}

}  // namespace zq::task_tool_server
