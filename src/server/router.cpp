#include "server/router.h"

#include "server/http/cors.h"
#include "server/http/static_files.h"
#include "server/middleware/host_check.h"
#include "server/middleware/origin.h"
#include "server/routes/health.h"
#include "utils/env.h"

namespace zq::server {

namespace {

http::Layer no_cache() {
  return [](http::Request& req, const http::Handler& next) -> boost::asio::awaitable<http::Response> {
    auto res = co_await next(req);
    res.headers.set("Cache-Control", "no-cache, no-store, must-revalidate");
    co_return res;
  };
}

void merge_family(http::Router& into, const routes::RouteRegistry& families, std::string_view name,
                  const AppState& state) {
  if (const auto* build = families.find(name)) into.merge((*build)(state));
}

}  // namespace

http::Router router(const AppState& state, const routes::RouteRegistry& families) {
  http::CorsOptions cors{{"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"},
                         {"content-type", "authorization", "accept", "origin"},
                         {}};

  http::Router api;
  for (auto name : routes::kFamiliesWithExtensions) merge_family(api, families, name, state);
  for (auto name : routes::kFamiliesAfterExtensions) merge_family(api, families, name, state);
  for (auto [name, prefix] : routes::kNestedFamilies)
    if (const auto* build = families.find(name)) api.nest(prefix, (*build)(state));
  api.layer(middleware::origin_layer());

  // The probes admit every origin; the families only those the origin check
  // admits, so a preflight never approves a request that would be refused.
  auto under_api = routes::health::router();
  under_api.layer(http::cors_layer(cors));
  cors.admits = [](const http::Request& req) { return middleware::validate_origin(req); };
  api.layer(http::cors_layer(cors));
  under_api.merge(std::move(api));

  http::Router top;
  top.nest("/api", std::move(under_api));
  if (auto dir = utils::env::get("ZQ_FRONTEND_DIR")) {
    http::Router site;
    site.fallback(http::serve_dir(*dir));
    site.layer(no_cache());
    top.merge(std::move(site));
  }
  top.layer(middleware::host_check_layer(utils::env::get("HOST")));
  return top;
}

}  // namespace zq::server
