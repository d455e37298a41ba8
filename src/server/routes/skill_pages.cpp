#include "server/routes/skill_pages.h"

#include "server/http/cors.h"
#include "server/middleware/api_token.h"
#include "server/routes/handler.h"
#include "server/routes/skill_data.h"
#include "server/routes/skills/handlers.h"
#include "server/routes/skills/ui_handlers.h"
#include "utils/crypto/sha256.h"
#include "utils/text/base64url.h"

#include <cstdint>
#include <span>

namespace zq::server::routes::skill_pages {

namespace {

// The grant's check before any route of a page runs.
http::Layer skill_page_grant_layer(std::string token) {
  return [token = std::move(token)](http::Request& req, const http::Handler& next) -> boost::asio::awaitable<http::Response> {
    const auto skill_id = req.param("skill_id");
    const auto sent = req.param("grant");
    if (!skill_id || !sent || !middleware::same_secret(*sent, grant(token, *skill_id)))
      co_return http::Response::empty(404);
    co_return co_await next(req);
  };
}

}  // namespace

std::string grant(std::string_view token, std::string_view skill_id) {
  const auto tag = utils::hmac_sha256(token, "skill-ui\n" + std::string(skill_id));
  return utils::base64url_encode(std::span(reinterpret_cast<const std::uint8_t*>(tag.data()), tag.size()));
}

std::string page_base(std::string_view token, std::string_view skill_id) {
  return "/skill-ui/" + std::string(skill_id) + "/" + grant(token, skill_id) + "/";
}

http::Router router(const AppState& state, std::string token) {
  http::Router page;
  page.get("/{*path}", bind<skills::serve_skill_page>(state))
      .post("/api/data/query", bind<skill_data::skill_data_query>(state))
      .post("/api/data/execute", bind<skill_data::skill_data_execute>(state))
      .get("/api/data-summary", bind<skills::get_data_summary>(state))
      .get("/api/storage", bind<skills::list_storage_keys>(state))
      .get("/api/storage/{key}", bind<skills::get_storage_value>(state))
      .put("/api/storage/{key}", bind<skills::set_storage_value>(state))
      .del("/api/storage/{key}", bind<skills::delete_storage_value>(state));
  page.layer(skill_page_grant_layer(std::move(token)));
  // The page's origin is opaque: its calls are cross-origin ones, with the grant as their credential.
  page.layer(http::cors_layer({{"GET", "POST", "PUT", "DELETE", "OPTIONS"}, {"content-type", "accept"}, {}}));
  http::Router r;
  r.nest("/skill-ui/{skill_id}/{grant}", std::move(page));
  return r;
}

}  // namespace zq::server::routes::skill_pages
