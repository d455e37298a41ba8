// Real repositories for the worktree and workspace manager tests: a source
// repository on "main" with two top-level entries and a branch "task", a
// managed root (a ".zelqo-workspaces" directory) and an unmanaged one beside
// it. Git runs with an empty HOME. One fixture per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"
#include "utils/async/runtime.h"

namespace zq::services::worktree_manager {

class WorktreeFixture : public ::testing::Test {
 protected:
  WorktreeFixture() {
    repo.write("README.md", "read me\n");
    repo.write("src/main.c", "int main() { return 0; }\n");
    base = repo.commit_all("base");
    repo.git({"branch", "task"});
    std::filesystem::create_directories(managed);
    std::filesystem::create_directories(outside);
  }

  template <class T>
  static T run(utils::awaitable<T> task) {
    return utils::block_on(std::move(task));
  }

  // Git's registered worktree paths of the source repository, main checkout included.
  std::string worktree_list() const { return repo.git({"worktree", "list", "--porcelain"}); }
  bool registered(const std::filesystem::path& p) const {
    return worktree_list().find("worktree " + p.string() + "\n") != std::string::npos;
  }

  test::TempDir tmp;
  test::ScopedEnv home{"HOME", tmp.path().c_str()};
  test::ScopedEnv no_system_config{"GIT_CONFIG_NOSYSTEM", "1"};
  test::GitRepo repo{tmp / "repo"};
  std::string base;
  const std::filesystem::path managed = tmp / ".zelqo-workspaces";
  const std::filesystem::path outside = tmp / "elsewhere";
};

}  // namespace zq::services::worktree_manager
