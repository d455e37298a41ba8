#include "server/routes/theme/router.h"

#include "server/routes/handler.h"
#include "server/routes/theme/handlers.h"

namespace zq::server::routes::theme {

namespace {

// Bodies past the asset limit still reach the handler, which answers them as
// unreadable uploads; only far larger ones are cut off by the connection.
constexpr std::size_t kAssetRouteBodyLimit = 2 * kMaxAssetBytes;

}  // namespace

http::Router router(const AppState& state) {
  http::Router r;
  r.get("/theme", bind<get_theme>(state))
      .put("/theme", bind<put_theme>(state))
      .put("/theme/active", bind<set_active_theme>(state))
      .del("/theme/{themeId}", bind<delete_theme>(state))
      .post("/theme/assets", bind<upload_theme_asset>(state), {.body_limit = kAssetRouteBodyLimit})
      .get("/theme/assets/{filename}", bind<serve_theme_asset>(state));
  return r;
}

}  // namespace zq::server::routes::theme
