#include "server/router.h"

#include "server/http/cors.h"
#include "server/http/static_files.h"
#include "server/middleware/api_token.h"
#include "server/middleware/host_check.h"
#include "server/middleware/origin.h"
#include "server/routes/health.h"
#include "server/routes/skill_pages.h"
#include "server/window_session.h"
#include "utils/crypto/api_token.h"
#include "utils/process/env.h"

namespace zq::server {

namespace {

// The user's own browser opens it on the way back from signing in to the
// shared service, without the token; the hand-off's state and verifier guard it.
constexpr std::string_view kSignInCallback = "/api/auth/handoff/complete";

http::Layer no_cache() {
  return [](http::Request& req, const http::Handler& next) -> boost::asio::awaitable<http::Response> {
    auto res = co_await next(req);
    res.headers.set("Cache-Control", "no-cache, no-store, must-revalidate");
    co_return res;
  };
}

// The web UI's pages only for its session: anyone else is told how to open Zelqo.
http::Layer session_required(std::string token) {
  return [token = std::move(token)](http::Request& req, const http::Handler& next) -> boost::asio::awaitable<http::Response> {
    if (!middleware::carries_api_token(req, token)) co_return session_required_page();
    co_return co_await next(req);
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
  const auto token = utils::api_token();
  api.layer(middleware::api_token_layer(token, {std::string(kSignInCallback)}));
  api.layer(middleware::origin_layer());

  // The probes admit every origin; the families only those the origin check
  // admits, so a preflight never approves a request that would be refused.
  auto under_api = routes::health::router();
  // Authorized by its one-time code instead of the token.
  under_api.merge(window_session_router(token));
  under_api.layer(http::cors_layer(cors));
  cors.admits = [](const http::Request& req) { return middleware::validate_origin(req); };
  api.layer(http::cors_layer(cors));
  under_api.merge(std::move(api));

  http::Router top;
  top.nest("/api", std::move(under_api));
  top.merge(routes::skill_pages::router(state, token));
  if (auto dir = utils::env::get("ZQ_FRONTEND_DIR")) {
    http::Router site;
    site.fallback(http::serve_dir(*dir));
    site.layer(session_required(token));
    site.layer(no_cache());
    top.merge(std::move(site));
  }
  top.layer(middleware::host_check_layer(utils::env::get("HOST")));
  return top;
}

}  // namespace zq::server
