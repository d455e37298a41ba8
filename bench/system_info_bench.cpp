// GET /api/info without a shared-API sign-in against GET /api/health, each
// over loopback through the whole router, one request per iteration.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "db/db_service.h"
#include "server/http/server.h"
#include "server/router.h"
#include "utils/http_client.h"
#include "utils/runtime.h"

namespace {

using namespace zq;

boost::asio::awaitable<void> serve(server::http::Server* s) { co_await s->serve(); }

// The API over a fresh database, served once for all iterations.
struct Api {
  utils::Runtime runtime{2};
  std::unique_ptr<server::http::Server> http;

  Api() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zq-info-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    auto db = db::DBService::connect_with_hook({.data_dir = tmpl, .app_version = "bench"},
                                               [](db::Connection&) -> std::expected<void, db::DbError> { return {}; });
    if (!db) throw std::runtime_error(db.error().to_string());
    server::AppState state(std::move(*db));
    auto bound = server::http::Server::bind(runtime.executor(), "127.0.0.1", 0, server::router(state).build());
    if (!bound) throw std::runtime_error(bound.error());
    http = std::move(*bound);
    utils::spawn(runtime.executor(), serve(http.get()), "bench server");
  }
  static Api& get() {
    static Api api;
    return api;
  }
};

void get_route(benchmark::State& state, const char* path) {
  auto& api = Api::get();
  utils::http::Request req;
  req.url = "http://127.0.0.1:" + std::to_string(api.http->port()) + path;
  for (auto _ : state) {
    auto res = utils::http::send(req);
    if (!res || res->status != 200) {
      state.SkipWithError("request failed");
      break;
    }
    benchmark::DoNotOptimize(res->body.size());
  }
}

void BM_GetHealth(benchmark::State& state) { get_route(state, "/api/health"); }
void BM_GetInfoSignedOut(benchmark::State& state) { get_route(state, "/api/info"); }
BENCHMARK(BM_GetHealth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetInfoSignedOut)->Unit(benchmark::kMicrosecond);

}  // namespace
