#include "server/routes/quotas.h"

#include "db/models/provider_quota.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "services/usage/cli_scanner/cli_scanner.h"
#include "services/usage/quota_manager/quota_manager.h"
#include "services/usage/quota_presets/quota_presets.h"
#include "services/usage/usage_probe/usage_probe.h"

namespace zq::server::routes::quotas {

using boost::asio::awaitable;
using db::models::ProviderQuotaConfig;
using db::models::RoutingDecision;
using services::quota_manager::QuotaManager;

namespace {

// Configuration ids are text keys, taken as given.
std::string quota_id(const http::Request& req) { return std::string(req.param("id").value_or("")); }

awaitable<http::Response> list_quotas(const AppState& state, http::Request&) {
  auto op = blocking([&] { return ProviderQuotaConfig::find_all(state.db.pool()); });
  auto configs = co_await std::move(op);
  if (!configs) co_return ApiError(configs.error()).into_response();
  co_return ok(std::move(*configs));
}

awaitable<http::Response> create_quota(const AppState& state, http::Request& req) {
  auto body = http::json_body<db::models::CreateProviderQuotaConfig>(req);
  if (!body) co_return std::move(body.error());
  // One config per provider: a second is a conflict, found before the insert.
  auto finding = blocking([&] { return ProviderQuotaConfig::find_by_provider(state.db.pool(), body->provider_id); });
  auto stored = co_await std::move(finding);
  if (!stored) co_return ApiError(stored.error()).into_response();
  if (*stored)
    co_return ApiError::conflict("A quota config for provider \"" + body->provider_id + "\" exists already")
        .into_response();
  auto op = blocking([&] { return ProviderQuotaConfig::create(state.db.pool(), *body); });
  auto config = co_await std::move(op);
  if (!config) co_return ApiError(config.error()).into_response();
  co_return ok(std::move(*config));
}

awaitable<http::Response> update_quota(const AppState& state, http::Request& req) {
  const std::string id = quota_id(req);
  auto body = http::json_body<db::models::UpdateProviderQuotaConfig>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&] { return ProviderQuotaConfig::update(state.db.pool(), id, *body); });
  auto config = co_await std::move(op);
  if (!config && config.error().kind() == db::DbErrorKind::RowNotFound)
    co_return ApiError::not_found("Quota config not found").into_response();
  if (!config) co_return ApiError(config.error()).into_response();
  co_return ok(std::move(*config));
}

awaitable<http::Response> delete_quota(const AppState& state, http::Request& req) {
  const std::string id = quota_id(req);
  auto op = blocking([&] { return ProviderQuotaConfig::delete_(state.db.pool(), id); });
  auto deleted = co_await std::move(op);
  if (!deleted) co_return ApiError(deleted.error()).into_response();
  co_return ok(utils::Unit{});
}

awaitable<http::Response> get_utilization(const AppState& state, http::Request&) {
  auto op = blocking([&] { return QuotaManager::utilization_report(state.db.pool()); });
  auto report = co_await std::move(op);
  if (!report) co_return ApiError::internal(report.error().message()).into_response();
  co_return ok(std::move(*report));
}

awaitable<http::Response> get_routing_history(const AppState& state, http::Request& req) {
  auto q = http::query<db::models::RoutingHistoryQuery>(req);
  if (!q) co_return std::move(q.error());
  auto op = blocking([&] {
    return q->task_id ? RoutingDecision::find_by_task(state.db.pool(), *q->task_id)
                      : RoutingDecision::find_recent(state.db.pool(), q->limit);
  });
  auto decisions = co_await std::move(op);
  if (!decisions) co_return ApiError(decisions.error()).into_response();
  co_return ok(std::move(*decisions));
}

awaitable<http::Response> get_presets(const AppState&, http::Request&) {
  co_return ok(services::quota_presets::all_presets());
}

struct ProbeUsageRequest {
  std::optional<std::string> provider_id{};
};
BOOST_DESCRIBE_STRUCT(ProbeUsageRequest, (), (provider_id))

awaitable<http::Response> scan_clis(const AppState& state, http::Request&) {
  auto scanning = services::cli_scanner::scan_clis(*state.usage_probes);
  auto scanned = co_await std::move(scanning);
  co_return ok(std::move(scanned));
}

awaitable<http::Response> probe_usage(const AppState& state, http::Request& req) {
  auto body = http::json_body<ProbeUsageRequest>(req);
  if (!body) co_return std::move(body.error());
  if (!body->provider_id) {
    auto probing = services::usage_probe::probe_all(*state.usage_probes);
    auto results = co_await std::move(probing);
    co_return ok(std::move(results));
  }
  auto probing = services::usage_probe::probe_provider(*state.usage_probes, *body->provider_id);
  auto result = co_await std::move(probing);
  co_return ok(std::vector<services::usage_probe::ProbeResult>{std::move(result)});
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router quotas;
  quotas.get("/utilization", bind<get_utilization>(state));
  quotas.get("/routing-history", bind<get_routing_history>(state));
  quotas.get("/presets", bind<get_presets>(state));
  quotas.post("/scan", bind<scan_clis>(state));
  quotas.post("/probe-usage", bind<probe_usage>(state));
  quotas.get("/", bind<list_quotas>(state)).post("/", bind<create_quota>(state));
  quotas.put("/{id}", bind<update_quota>(state)).del("/{id}", bind<delete_quota>(state));
  http::Router r;
  r.nest("/quotas", std::move(quotas));
  return r;
}

}  // namespace zq::server::routes::quotas
