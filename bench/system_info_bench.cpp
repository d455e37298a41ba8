// GET /api/info without a shared-API sign-in against GET /api/health, each
// over loopback through the whole router of a started deployment, one
// request per iteration.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "local_deployment/local_deployment.h"
#include "server/http/server.h"
#include "server/router.h"
#include "utils/async/runtime.h"
#include "utils/crypto/api_token.h"
#include "utils/net/http_client.h"
#include "utils/process/env.h"

namespace {

using namespace zq;

boost::asio::awaitable<void> serve(server::http::Server* s, std::atomic<bool>* served) {
  co_await s->serve();
  served->store(true);
}

// The directories the deployment writes into, removed once it has gone.
struct InfoBenchDir {
  std::filesystem::path path;
  InfoBenchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zq-info-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
  }
  ~InfoBenchDir() {
    utils::wait_blocking_idle(std::chrono::seconds(10));
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// A deployment started on fresh directories without stored credentials,
// served once for all iterations.
struct Api {
  InfoBenchDir tmp;  // first, so it goes last
  utils::Runtime runtime{2};
  std::shared_ptr<local_deployment::LocalDeployment> deployment;
  std::unique_ptr<server::http::Server> http;
  std::atomic<bool> served{false};

  Api() {
    const std::filesystem::path& dir = tmp.path;
    std::filesystem::create_directories(dir / "home");
    utils::env::set("HOME", (dir / "home").string());
    utils::env::set("ZQ_DATA_DIR", (dir / "data").string());
    utils::env::unset("ZQ_SHARED_API_BASE");
    local_deployment::DeploymentOptions o;
    o.data_dir = dir / "data";
    o.image_dir = dir / "cache/images";
    o.executor = runtime.executor();
    auto started = utils::block_on(local_deployment::LocalDeployment::create(std::move(o)));
    if (!started) throw std::runtime_error(started.error().to_string());
    deployment = std::move(*started);
    auto bound = server::http::Server::bind(runtime.executor(), "127.0.0.1", 0,
                                            server::router(deployment->app_state()).build());
    if (!bound) throw std::runtime_error(bound.error());
    http = std::move(*bound);
    utils::spawn(runtime.executor(), serve(http.get(), &served), "bench server");
  }
  // The server's last hold on the router goes while the runtime still runs,
  // not in its shutdown after the services the router's state uses.
  ~Api() {
    http->shutdown();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!served.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
  utils::authorize_local_api(req);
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
