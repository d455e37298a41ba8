// Rows the benchmarks store directly, past the routes: one task of its own
// project over registered repositories, and workspaces of that task.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/pool.h"
#include "db/query.h"
#include "utils/values/uuid.h"

namespace zq::bench {

template <class... Args>
void store_row(const db::Pool& pool, const std::string& sql, const Args&... args) {
  if (!db::execute(pool, sql, args...)) throw std::runtime_error(sql);
}

struct BenchTask {
  utils::Uuid id;
  std::vector<utils::Uuid> repo_ids;  // the repositories' order; they are named "repo0", "repo1", …
};

// `copy_files` is every repository's list of project files to copy into a worktree.
inline BenchTask store_task(const db::Pool& pool, const std::vector<std::filesystem::path>& repos,
                            const std::optional<std::string>& copy_files = std::nullopt) {
  const auto project_id = utils::Uuid::new_v4();
  BenchTask task{utils::Uuid::new_v4(), {}};
  store_row(pool, "INSERT INTO projects (id, name) VALUES (?, 'bench')", project_id);
  store_row(pool, "INSERT INTO tasks (id, project_id, title) VALUES (?, ?, 'Bench task')", task.id, project_id);
  for (std::size_t i = 0; i < repos.size(); ++i) {
    task.repo_ids.push_back(utils::Uuid::new_v4());
    const std::string name = "repo" + std::to_string(i);
    store_row(pool, "INSERT INTO repos (id, path, name, display_name, copy_files) VALUES (?, ?, ?, ?, ?)",
              task.repo_ids.back(), repos[i].string(), name, name, copy_files);
  }
  return task;
}

// A workspace of `task` on `branch` over all its repositories, targeting
// "main"; `dir`, when given, is where its worktrees already are.
inline utils::Uuid store_workspace(const db::Pool& pool, const BenchTask& task, const std::string& branch,
                                   const std::optional<std::string>& dir = std::nullopt) {
  const auto id = utils::Uuid::new_v4();
  store_row(pool, "INSERT INTO workspaces (id, task_id, container_ref, branch) VALUES (?, ?, ?, ?)", id, task.id, dir,
            branch);
  for (const auto& repo_id : task.repo_ids)
    store_row(pool, "INSERT INTO workspace_repos (id, workspace_id, repo_id, target_branch) VALUES (?, ?, ?, 'main')",
              utils::Uuid::new_v4(), id, repo_id);
  return id;
}

}  // namespace zq::bench
