// The local deployment over a throw-away data directory, its API served on
// loopback, for the benchmarks that time requests end to end. The caller's
// TMPDIR comes back when it ends. One per benchmark.
#pragma once

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench_rows.h"
#include "executors/profiles/executor_configs.h"
#include "local_deployment/local_deployment.h"
#include "server/http/server.h"
#include "server/router.h"
#include "utils/crypto/api_token.h"
#include "utils/net/http_client.h"
#include "utils/process/env.h"

namespace zq::bench {

// Sets process-wide environment variables, which is why two of these must not overlap. The
// destructor undoes the constructor in a fixed order: stop the server, wait for its coroutine,
// drop the deployment, let blocking work drain, then put TMPDIR back.
class BenchApi {
 public:
  // `root` holds the data directory, HOME and TMPDIR; `profiles_json`, when
  // given, is the data directory's profiles.json.
  explicit BenchApi(const std::filesystem::path& root, const std::string& profiles_json = {}) {
    namespace fs = std::filesystem;
    fs::create_directories(root / "home");
    fs::create_directories(root / "data");
    // The environment is set before the deployment is created, so that whatever it reads while
    // starting already points below `root`.
    utils::env::set("HOME", (root / "home").string());
    utils::env::set("TMPDIR", root.string());
    utils::env::set("ZQ_DATA_DIR", (root / "data").string());
    utils::env::set("DISABLE_WORKTREE_CLEANUP", "1");
    utils::env::unset("ZQ_SHARED_API_BASE");
    if (!profiles_json.empty()) {
      std::ofstream(root / "data" / "profiles.json") << profiles_json;
      // The configurations are process-wide, so they are read again once the file is in place.
      // With an empty `profiles_json` neither step happens.
      executors::ExecutorConfigs::reload();
    }
    local_deployment::DeploymentOptions o;
    o.data_dir = root / "data";
    o.image_dir = root / "cache/images";
    // Lends a pointer to a member, so guards_ is declared before deployment_ and outlives it.
    o.guards = &guards_;
    o.executor = runtime_.executor();
    auto d = utils::block_on(local_deployment::LocalDeployment::create(std::move(o)));
    if (!d) throw std::runtime_error(d.error().to_string());
    deployment_ = *d;
    // Port 0 lets the kernel pick a free one; port() reports which.
    auto bound = server::http::Server::bind(runtime_.executor(), "127.0.0.1", 0,
                                            server::router(deployment_->app_state()).build());
    if (!bound) throw std::runtime_error(bound.error());
    http_ = std::move(*bound);
    // The coroutine holds raw pointers to http_'s server and to served_. The destructor therefore
    // waits for the flag before those members go.
    utils::spawn(runtime_.executor(), serve(http_.get(), &served_), "bench server");
  }
  BenchApi(const BenchApi&) = delete;
  BenchApi& operator=(const BenchApi&) = delete;

  ~BenchApi() {
    http_->shutdown();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Bounded, so a server that does not stop delays the end by 10 seconds at most instead of
    // hanging the benchmark.
    while (!served_.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    deployment_.reset();
    utils::wait_blocking_idle(std::chrono::seconds(30));
    // Read again after the deployment is gone, so that later benchmarks do not start from the copy
    // loaded for this one.
    executors::ExecutorConfigs::reload();
    if (outer_tmpdir_) utils::env::set("TMPDIR", *outer_tmpdir_);
    else utils::env::unset("TMPDIR");
  }

  std::uint16_t port() const { return http_->port(); }
  local_deployment::LocalDeployment& deployment() { return *deployment_; }
  const db::Pool& pool() const { return deployment_->local_container()->db().pool(); }

  // `args` fill the question marks of `sql` in order.
  template <class... Args>
  void exec(const std::string& sql, const Args&... args) const {
    store_row(pool(), sql, args...);
  }

  // A request to `target` on loopback, sent straight (no proxy).
  utils::http::Request request(std::string method, const std::string& target, std::string body = {}) const {
    utils::http::Request req;
    req.method = std::move(method);
    req.url = "http://127.0.0.1:" + std::to_string(port()) + target;
    req.headers = {{"Content-Type", "application/json"}};
    req.body = std::move(body);
    req.timeout = std::chrono::milliseconds(60000);
    req.direct = true;
    // Last, because assigning `headers` above replaces the whole list.
    utils::authorize_local_api(req);
    return req;
  }

 private:
  // Static, with its two pointers passed in, so it depends on nothing else in the object. Storing
  // the flag is its last step; after that it no longer touches the server.
  static boost::asio::awaitable<void> serve(server::http::Server* s, std::atomic<bool>* served) {
    co_await s->serve();
    served->store(true);
  }

  // Member initializers run before the constructor's body, so this holds the caller's value and
  // not the one set there. Empty means TMPDIR was unset, and the destructor then unsets it again.
  std::optional<std::string> outer_tmpdir_ = utils::env::get("TMPDIR");
  // Declared ahead of the deployment and the server, which run on its executor, so it is destroyed
  // after them.
  utils::Runtime runtime_{2};
  db::StartupGuards guards_;
  std::shared_ptr<local_deployment::LocalDeployment> deployment_;
  std::unique_ptr<server::http::Server> http_;
  std::atomic<bool> served_{false};
};

}  // namespace zq::bench
