// The tool routes: the skill host runs every tool, addressed by name alone;
// these routes only forward the request and hand its answer back. The host
// keeps the asynchronous executions; nothing of them is stored here.
#include "server/http/extract.h"
#include "server/routes/skills/handlers.h"
#include "server/routes/skills/host_call.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace zq::server::routes::skills {

struct ExecuteToolPayload {
  std::string tool_name;
  std::optional<std::string> tool_call_id{};  // "" is used as given
  std::optional<utils::json::Value> params{};
  std::optional<utils::json::Value> context{};
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(ExecuteToolPayload, (), (tool_name, tool_call_id, params, context))

namespace {

using Json = nlohmann::ordered_json;

constexpr std::uint64_t kToolsListMs = 90000;
constexpr std::uint64_t kToolsExecuteMs = 90000;
constexpr std::uint64_t kToolsExecuteAsyncMs = 10000;
constexpr std::uint64_t kToolsStatusMs = 5000;

// {toolName, toolCallId, params, then context when given}.
utils::json::Value tools_execute_params(ExecuteToolPayload body) {
  Json params = Json::object();
  params["toolName"] = std::move(body.tool_name);
  if (body.tool_call_id) {
    params["toolCallId"] = std::move(*body.tool_call_id);
  } else {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    params["toolCallId"] = "tc_" + std::to_string(ms.count());
  }
  params["params"] = body.params ? body.params->get() : Json::object();
  if (body.context) params["context"] = body.context->get();
  return utils::json::Value(std::move(params));
}

awaitable<http::Response> tools_execute(const AppState& state, http::Request& req, std::string method,
                                        std::uint64_t timeout_ms) {
  auto body = http::json_body<ExecuteToolPayload>(req);
  if (!body) co_return std::move(body.error());
  auto calling = call_skill_host(state, std::move(method), tools_execute_params(std::move(*body)), timeout_ms);
  co_return co_await std::move(calling);
}

}  // namespace

awaitable<http::Response> list_tools(const AppState& state, http::Request&) {
  auto calling = call_skill_host(state, "tools.list", utils::json::Value(Json::object()), kToolsListMs);
  co_return co_await std::move(calling);
}

awaitable<http::Response> execute_tool(const AppState& state, http::Request& req) {
  auto executing = tools_execute(state, req, "tools.execute", kToolsExecuteMs);
  co_return co_await std::move(executing);
}

awaitable<http::Response> execute_tool_async(const AppState& state, http::Request& req) {
  auto executing = tools_execute(state, req, "tools.executeAsync", kToolsExecuteAsyncMs);
  co_return co_await std::move(executing);
}

awaitable<http::Response> get_execution_status(const AppState& state, http::Request& req) {
  auto execution_id = http::path_text(req, "execution_id");
  if (!execution_id) co_return std::move(execution_id.error());
  auto calling = call_skill_host(state, "tools.executionStatus",
                                 utils::json::Value(Json{{"executionId", std::move(*execution_id)}}), kToolsStatusMs);
  co_return co_await std::move(calling);
}

}  // namespace zq::server::routes::skills
