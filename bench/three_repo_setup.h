// A deployment over a private data directory whose worktree base lies in the
// first of three throw-away repositories, for the benchmarks of multi-
// repository workspaces. One per benchmark; not thread-safe.
#pragma once

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_api.h"
#include "bench_repo.h"
#include "bench_rows.h"
#include "db/models/workspace.h"

namespace zq::bench {

namespace fs = std::filesystem;

// Three registered repositories of `files_per_repo` files, each with one
// untracked project file.
struct ThreeRepoSetup {
  std::vector<std::unique_ptr<BenchRepo>> repos;  // first, so they go last
  std::unique_ptr<BenchApi> api;
  BenchTask task;
  int made = 0;

  explicit ThreeRepoSetup(int files_per_repo) {
    std::vector<fs::path> paths;
    for (int i = 0; i < 3; ++i) {
      repos.push_back(std::make_unique<BenchRepo>(files_per_repo));
      std::ofstream(repos.back()->repo / ".env") << "KEY=value\n";  // the one project file, untracked
      paths.push_back(repos.back()->repo);
    }
    api = std::make_unique<BenchApi>(repos.front()->root);
    task = store_task(api->pool(), paths, ".env");
  }

  local_deployment::LocalContainerService& container() { return *api->deployment().local_container(); }

  // A stored workspace with its three repository rows, on a branch of its own.
  db::models::Workspace new_workspace() {
    const auto id = store_workspace(api->pool(), task, "ws" + std::to_string(made++));
    return **db::models::Workspace::find_by_id(api->pool(), id);
  }

  // A created workspace, as stored afterwards.
  db::models::Workspace created_workspace() {
    const auto ws = new_workspace();
    auto made = utils::block_on(container().create(ws));
    if (!made) throw std::runtime_error(made.error().to_string());
    return **db::models::Workspace::find_by_id(api->pool(), ws.id);
  }

  void remove_worktrees(const fs::path& dir) {
    for (int i = 0; i < 3; ++i) git(repos[i]->repo, {"worktree", "remove", "--force", (dir / ("repo" + std::to_string(i))).string()});
    fs::remove_all(dir);
  }
};

}  // namespace zq::bench
