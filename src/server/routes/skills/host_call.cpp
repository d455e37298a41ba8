/*
 * Forwards one method to the skill host and turns the outcome into an HTTP reply, sending a
 * missing client and a failed call through the same error mapping.
 */
#include "server/routes/skills/host_call.h"

#include "server/reply.h"
#include "services/skills/skills/skill_host_manager.h"

namespace zq::server::routes::skills {

using services::skills::SkillError;

ApiError skill_host_error(const SkillError& e) {
  // The code is compared only for `Rpc` errors; the same number under another kind ends as a 500.
  if (e.kind == SkillError::Kind::Rpc && e.code == SkillError::kNotFoundCode) return ApiError::not_found(e.message());
  if (e.kind == SkillError::Kind::Rpc && e.code == SkillError::kInvalidParamsCode)
    return ApiError::bad_request(e.message());
  return ApiError::internal(e.message());
}

boost::asio::awaitable<http::Response> call_skill_host(const AppState& state, std::string method,
                                                       utils::json::Value params, std::uint64_t timeout_ms) {
  auto manager = state.skill_host->manager();
  // Stays null without a manager, so both ways of having no client meet in one check.
  std::shared_ptr<services::skills::JsonRpcClient> client;
  if (manager) {
    auto getting = manager->live_client();  // a host that died is started again
    client = co_await std::move(getting);
  }
  if (!client) co_return skill_host_error(SkillError::not_started()).into_response();
  // `client` stays in the coroutine frame, which keeps the object alive while the call is
  // suspended.
  auto calling = client->call(std::move(method), std::move(params), timeout_ms);
  auto result = co_await std::move(calling);
  if (!result) co_return skill_host_error(result.error()).into_response();
  co_return ok(std::move(*result));
}

}  // namespace zq::server::routes::skills
