// POST /api/task-attempts over loopback with one and with five repositories
// of 2,000 files each, timed until the reply (the worktrees exist by then),
// against plain `git worktree add` runs of the same repositories. The
// attempt's background start fails at once (its agent program does not
// exist) and is not timed; each iteration's workspace is removed untimed.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_repo.h"
#include "db/models/workspace.h"
#include "db/query.h"
#include "executors/profiles/executor_configs.h"
#include "local_deployment/local_deployment.h"
#include "server/http/server.h"
#include "server/router.h"
#include "utils/env.h"
#include "utils/http_client.h"

namespace {

namespace fs = std::filesystem;
using namespace zq;
using bench::BenchRepo;
using bench::git;

constexpr int kFiles = 2000;

boost::asio::awaitable<void> serve_attempts(server::http::Server* s, std::atomic<bool>* served) {
  co_await s->serve();
  served->store(true);
}

// `count` repositories registered with one task, and the API served on loopback.
struct AttemptApi {
  std::vector<std::unique_ptr<BenchRepo>> repos;  // first, so they go last
  std::optional<std::string> outer_tmpdir = utils::env::get("TMPDIR");
  utils::Runtime runtime{2};
  db::StartupGuards guards;
  std::shared_ptr<local_deployment::LocalDeployment> deployment;
  std::unique_ptr<server::http::Server> http;
  std::atomic<bool> served{false};
  utils::Uuid task_id = utils::Uuid::new_v4();
  std::vector<utils::Uuid> repo_ids;

  explicit AttemptApi(int count) {
    for (int i = 0; i < count; ++i) repos.push_back(std::make_unique<BenchRepo>(kFiles));
    const fs::path root = repos.front()->root;
    fs::create_directories(root / "home");
    fs::create_directories(root / "data");
    utils::env::set("HOME", (root / "home").string());
    utils::env::set("TMPDIR", root.string());
    utils::env::set("ZQ_DATA_DIR", (root / "data").string());
    utils::env::set("DISABLE_WORKTREE_CLEANUP", "1");
    utils::env::unset("ZQ_SHARED_API_BASE");
    std::ofstream(root / "data" / "profiles.json")
        << nlohmann::json{{"executors",
                           {{"CLAUDE_CODE",
                             {{"MISSING", {{"CLAUDE_CODE", {{"base_command_override", "zq-no-such-agent-program"}}}}}}}}}}
               .dump();
    executors::ExecutorConfigs::reload();
    local_deployment::DeploymentOptions o;
    o.data_dir = root / "data";
    o.image_dir = root / "cache/images";
    o.guards = &guards;
    o.executor = runtime.executor();
    auto d = utils::block_on(local_deployment::LocalDeployment::create(std::move(o)));
    if (!d) throw std::runtime_error(d.error().to_string());
    deployment = *d;
    auto bound = server::http::Server::bind(runtime.executor(), "127.0.0.1", 0,
                                            server::router(deployment->app_state()).build());
    if (!bound) throw std::runtime_error(bound.error());
    http = std::move(*bound);
    utils::spawn(runtime.executor(), serve_attempts(http.get(), &served), "bench server");

    const auto project_id = utils::Uuid::new_v4();
    exec("INSERT INTO projects (id, name) VALUES (?, 'bench')", project_id);
    exec("INSERT INTO tasks (id, project_id, title) VALUES (?, ?, 'Bench attempt')", task_id, project_id);
    for (int i = 0; i < count; ++i) {
      repo_ids.push_back(utils::Uuid::new_v4());
      const std::string name = "repo" + std::to_string(i);
      exec("INSERT INTO repos (id, path, name, display_name) VALUES (?, ?, ?, ?)", repo_ids.back(),
           repos[i]->repo.string(), name, name);
    }
  }
  ~AttemptApi() {
    http->shutdown();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!served.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    deployment.reset();
    utils::wait_blocking_idle(std::chrono::seconds(30));
    executors::ExecutorConfigs::reload();
    if (outer_tmpdir) utils::env::set("TMPDIR", *outer_tmpdir);
    else utils::env::unset("TMPDIR");
  }

  template <class... Args>
  void exec(const std::string& sql, const Args&... args) {
    if (!db::execute(deployment->local_container()->db().pool(), sql, args...)) throw std::runtime_error(sql);
  }

  std::string body() const {
    nlohmann::json repos_json = nlohmann::json::array();
    for (const auto& id : repo_ids) repos_json.push_back({{"repo_id", id.to_string()}, {"target_branch", "main"}});
    return nlohmann::json{{"task_id", task_id.to_string()},
                          {"executor_profile_id", {{"executor", "CLAUDE_CODE"}, {"variant", "MISSING"}}},
                          {"repos", repos_json}}
        .dump();
  }

  // Waits for the background start to end, then removes the workspace's worktrees and directory.
  void remove(const utils::Uuid& id) {
    const auto& pool = deployment->local_container()->db().pool();
    std::optional<db::models::Workspace> ws;
    for (int i = 0; i < 10000; ++i) {
      ws = *db::models::Workspace::find_by_id(pool, id).value();
      if (ws->setup_error) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const fs::path dir = ws->container_ref.value();
    for (std::size_t i = 0; i < repos.size(); ++i)
      git(repos[i]->repo, {"worktree", "remove", "--force", (dir / ("repo" + std::to_string(i))).string()});
    fs::remove_all(dir);
  }
};

void BM_CreateAttemptOverHttp(benchmark::State& state) {
  AttemptApi api(static_cast<int>(state.range(0)));
  utils::http::Request req;
  req.method = "POST";
  req.url = "http://127.0.0.1:" + std::to_string(api.http->port()) + "/api/task-attempts";
  req.headers = {{"Content-Type", "application/json"}};
  req.body = api.body();
  req.timeout = std::chrono::milliseconds(60000);
  req.direct = true;
  for (auto _ : state) {
    auto res = utils::http::send(req);
    state.PauseTiming();
    if (!res || res->status != 200) {
      state.SkipWithError(res ? res->body.c_str() : res.error().c_str());
      break;
    }
    api.remove(*utils::Uuid::parse(nlohmann::json::parse(res->body)["data"]["id"].get<std::string>()));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateAttemptOverHttp)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_PlainGitWorktreeAdds(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<BenchRepo>> repos;
  for (int i = 0; i < count; ++i) repos.push_back(std::make_unique<BenchRepo>(kFiles));
  const fs::path dir = repos.front()->root / "plain";
  int n = 0;
  for (auto _ : state) {
    const std::string branch = "plain" + std::to_string(n++);
    for (int i = 0; i < count; ++i)
      git(repos[i]->repo, {"worktree", "add", "-q", "-b", branch, (dir / ("repo" + std::to_string(i))).string(), "main"});
    state.PauseTiming();
    for (int i = 0; i < count; ++i)
      git(repos[i]->repo, {"worktree", "remove", "--force", (dir / ("repo" + std::to_string(i))).string()});
    fs::remove_all(dir);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlainGitWorktreeAdds)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace
