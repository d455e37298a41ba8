/*
 * Asks the skill host for texts just before an agent starts and answers them as JSON.
 * `before_start` reads the body, takes the manager from the shared slot, sends the hook while a
 * timer runs against it, and picks two strings out of the reply. A bad body is answered as an
 * error; no manager, a timeout and a failed hook all end in an empty `BeforeStartResponse`.
 * `router` ties the handler to its path and carries the time limit in.
 */
#include "server/routes/agent_context.h"

#include "server/http/extract.h"
#include "server/reply.h"
#include "services/skills/skills/skill_host.h"
#include "services/skills/skills/skill_host_manager.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace zq::server::routes::agent_context {

using boost::asio::awaitable;

// The ids are passed on as they come, whatever their form.
struct BeforeStartRequest {
  std::string prompt;
  std::optional<std::string> task_id;
  std::optional<std::string> project_id;
  // The body may also be an array with the fields in their described order: `["four", "t", null]`
  // gives prompt "four", task_id "t" and no project_id. Reordering the fields changes what such a
  // body means.
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "BeforeStartRequest";
};
BOOST_DESCRIBE_STRUCT(BeforeStartRequest, (), (prompt, task_id, project_id))

struct BeforeStartResponse {
  std::optional<std::string> prepend_context;
  std::optional<std::string> system_prompt;
  // An absent text is left out of the JSON, not written as null, so an empty answer is `{}`.
  static constexpr bool json_skip_absent = true;
};
BOOST_DESCRIBE_STRUCT(BeforeStartResponse, (), (prepend_context, system_prompt))

namespace {

// A string member of `result`'s "result" object, or nothing for any other shape.
std::optional<std::string> agent_context_text(const nlohmann::ordered_json& result, const char* key) {
  if (!result.is_object()) return std::nullopt;
  auto inner = result.find("result");
  if (inner == result.end() || !inner->is_object()) return std::nullopt;
  auto text = inner->find(key);
  if (text == inner->end() || !text->is_string()) return std::nullopt;
  return text->get<std::string>();
}

nlohmann::ordered_json agent_context_optional(const std::optional<std::string>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// The manager's interface takes no time limit, so the call races a timer on
// the request's strand; at the limit the call is cancelled and its answer dropped.
awaitable<http::Response> before_start(const AppState& state, std::chrono::milliseconds limit, http::Request& req) {
  auto body = http::json_body<BeforeStartRequest>(req);
  if (!body) co_return std::move(body.error());
  // The handle's lock is released here; it is never held across the wait.
  auto manager = state.skill_host->manager();
  if (!manager) co_return ok(BeforeStartResponse{});

  const nlohmann::ordered_json event{{"prompt", body->prompt}};
  nlohmann::ordered_json context;
  // Both keys are sent even without an id, then with null as their value.
  context["taskId"] = agent_context_optional(body->task_id);
  context["projectId"] = agent_context_optional(body->project_id);

  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
  using namespace boost::asio::experimental::awaitable_operators;
  // `||` cancels the side still running once the other has won: index 0 holds the hook's result,
  // index 1 means the timer ended first. `manager` stays in the coroutine's frame, so it outlives
  // the wait even if the slot gets another one meanwhile.
  auto race = manager->emit_hook("before_agent_start", utils::json::Value(event), utils::json::Value(std::move(context))) ||
              timer.async_wait(boost::asio::use_awaitable);
  auto first = co_await std::move(race);
  if (first.index() == 1) {
    spdlog::warn("before_agent_start hook failed: JSON-RPC timeout after {}ms", limit.count());
    co_return ok(BeforeStartResponse{});
  }
  auto& result = std::get<0>(first);
  if (!result) {
    spdlog::warn("before_agent_start hook failed: {}", result.error().message());
    co_return ok(BeforeStartResponse{});
  }
  co_return ok(BeforeStartResponse{agent_context_text(result->get(), "prependContext"),
                                   agent_context_text(result->get(), "systemPrompt")});
}

}  // namespace

http::Router router(const AppState& state, std::chrono::milliseconds hook_limit) {
  http::Router inner;
  // The lambda holds its own copy of `state`, because `before_start` keeps only a reference to it
  // across its waits.
  inner.post("/before-start",
             [state, hook_limit](http::Request& req) { return before_start(state, hook_limit, req); });
  http::Router r;
  r.nest("/agent-context", std::move(inner));
  return r;
}

}  // namespace zq::server::routes::agent_context
