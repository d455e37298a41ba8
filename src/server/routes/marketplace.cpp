#include "server/routes/marketplace.h"

#include "db/models/marketplace.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "services/skills/marketplace/marketplace_service.h"
#include "utils/fs/assets.h"

namespace zq::server::routes::marketplace {

using boost::asio::awaitable;
using db::models::MarketplaceCatalogEntry;
using db::models::MarketplaceInstalledSkill;
using services::marketplace::MarketplaceError;
using services::marketplace::MarketplaceService;

namespace {

MarketplaceError marketplace_routes_database(const db::DbError& e) {
  return MarketplaceError{MarketplaceError::Kind::Database, e.message()};
}

// A service step on the blocking pool (or, for an install's or a sync's
// children and downloads, the pool for long work), its value in the
// envelope; its error answers 500 with the error's text (404 for a package
// not there).
template <class F>
awaitable<http::Response> marketplace_routes_answer(F work, utils::BlockingWork pool = utils::BlockingWork::calls) {
  auto op = utils::run_blocking(std::function<std::invoke_result_t<F>()>(std::move(work)), pool);
  auto out = co_await std::move(op);
  if (!out) {
    // A package the request names that is not there is the caller's 404.
    const auto kind = out.error().kind;
    if (kind == MarketplaceError::Kind::PackageNotFound || kind == MarketplaceError::Kind::NotInstalled)
      co_return ApiError::not_found(out.error().to_string()).into_response();
    co_return ApiError::internal(out.error().to_string()).into_response();
  }
  co_return ok(std::move(*out));
}

std::expected<std::filesystem::path, MarketplaceError> marketplace_routes_data_dir() {
  try {
    return utils::asset_dir();
  } catch (const std::exception& e) {
    return std::unexpected(MarketplaceError{MarketplaceError::Kind::Io, e.what()});
  }
}

std::expected<db::models::MarketplaceInstallResult, MarketplaceError> marketplace_routes_install(
    const AppState& state, const std::string& package_id) {
  auto data_dir = marketplace_routes_data_dir();
  if (!data_dir) return std::unexpected(data_dir.error());
  return MarketplaceService::install_extension(state.db.pool(), package_id, *data_dir, state.marketplace);
}

awaitable<http::Response> search_catalog(const AppState& state, http::Request& req) {
  auto q = http::query<db::models::MarketplaceSearchParams>(req);
  if (!q) co_return std::move(q.error());
  auto answering =
      marketplace_routes_answer([&state, q = *q] { return MarketplaceService::search_catalog(state.db.pool(), q); });
  co_return co_await std::move(answering);
}

awaitable<http::Response> sync_catalog(const AppState& state, http::Request& req) {
  auto body = http::json_body<SyncCatalogPayload>(req);
  if (!body) co_return std::move(body.error());
  auto answering = marketplace_routes_answer(
      [&state, url = body->catalog_url] { return MarketplaceService::sync_catalog(state.db.pool(), url, state.marketplace); },
      utils::BlockingWork::long_work);
  co_return co_await std::move(answering);
}

awaitable<http::Response> list_installed(const AppState& state, http::Request&) {
  auto op = blocking([&state] { return MarketplaceInstalledSkill::find_all(state.db.pool()); });
  auto all = co_await std::move(op);
  if (!all) co_return ApiError(all.error()).into_response();
  co_return ok(std::move(*all));
}

// Every installed package whose catalog version differs from the installed
// one as text, newest install first; older catalog versions count too.
std::expected<std::vector<db::models::MarketplaceUpdateInfo>, MarketplaceError> marketplace_routes_updates(
    const db::Pool& pool) {
  auto installed = MarketplaceInstalledSkill::find_all(pool);
  if (!installed) return std::unexpected(marketplace_routes_database(installed.error()));
  std::vector<db::models::MarketplaceUpdateInfo> updates;
  for (const auto& row : *installed) {
    auto entry = MarketplaceCatalogEntry::find_by_id(pool, row.package_id);
    if (!entry) return std::unexpected(marketplace_routes_database(entry.error()));
    if (*entry && (*entry)->version != row.installed_version)
      updates.push_back({row.package_id, row.installed_version, (*entry)->version, (*entry)->download_url});
  }
  return updates;
}

awaitable<http::Response> check_updates(const AppState& state, http::Request&) {
  auto answering = marketplace_routes_answer([&state] { return marketplace_routes_updates(state.db.pool()); });
  co_return co_await std::move(answering);
}

awaitable<http::Response> get_skill_detail(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "package_id");
  if (!id) co_return std::move(id.error());
  auto op = blocking([&state, id = *id] { return MarketplaceCatalogEntry::find_by_id(state.db.pool(), id); });
  auto entry = co_await std::move(op);
  if (!entry) co_return ApiError(entry.error()).into_response();
  co_return ok(std::move(*entry));
}

awaitable<http::Response> install_skill(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "package_id");
  if (!id) co_return std::move(id.error());
  auto answering = marketplace_routes_answer([&state, id = *id] { return marketplace_routes_install(state, id); },
                                             utils::BlockingWork::long_work);
  co_return co_await std::move(answering);
}

// A reinstall of the catalog's current version that keeps the skill's data;
// a package not installed is simply installed. The installed copy stays
// until the new one is complete.
awaitable<http::Response> update_skill(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "package_id");
  if (!id) co_return std::move(id.error());
  auto answering = marketplace_routes_answer([&state, id = *id] { return marketplace_routes_install(state, id); },
                                             utils::BlockingWork::long_work);
  co_return co_await std::move(answering);
}

awaitable<http::Response> uninstall_skill(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "package_id");
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<UninstallPayload>(req);
  if (!body) co_return std::move(body.error());
  auto answering = marketplace_routes_answer(
      [&state, id = *id, delete_data = body->delete_data]() -> std::expected<utils::Unit, MarketplaceError> {
        auto data_dir = marketplace_routes_data_dir();
        if (!data_dir) return std::unexpected(data_dir.error());
        auto done = MarketplaceService::uninstall_package(state.db.pool(), id, delete_data, *data_dir);
        if (!done) return std::unexpected(done.error());
        return utils::Unit{};
      });
  co_return co_await std::move(answering);
}

awaitable<http::Response> set_auto_update(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "package_id");
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<SetAutoUpdatePayload>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&state, id = *id, on = body->auto_update] {
    return MarketplaceInstalledSkill::set_auto_update(state.db.pool(), id, on);
  });
  auto done = co_await std::move(op);
  if (!done) co_return ApiError(done.error()).into_response();
  co_return ok(utils::Unit{});
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router package;
  package.get("/", bind<get_skill_detail>(state));
  package.post("/install", bind<install_skill>(state));
  package.post("/uninstall", bind<uninstall_skill>(state));
  package.post("/update", bind<update_skill>(state));
  package.put("/auto-update", bind<set_auto_update>(state));
  http::Router catalog;
  // Fixed segments first: "catalog", "search" and the rest are never read as package ids.
  catalog.get("/catalog", bind<search_catalog>(state));
  catalog.post("/sync", bind<sync_catalog>(state));
  catalog.get("/search", bind<search_catalog>(state));
  catalog.get("/installed", bind<list_installed>(state));
  catalog.post("/check-updates", bind<check_updates>(state));
  catalog.nest("/{package_id}", std::move(package));
  http::Router r;
  r.nest("/marketplace", std::move(catalog));
  return r;
}

}  // namespace zq::server::routes::marketplace
