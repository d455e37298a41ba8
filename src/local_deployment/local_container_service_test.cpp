#include "local_deployment/local_container_service.h"

#include <gtest/gtest.h>

#include "local_deployment/workspace_fixture.h"

namespace zq::local_deployment {
namespace {

namespace fs = std::filesystem;

class LocalContainerTest : public test_support::WorkspaceFixture {
 protected:
  LocalContainerTest() {
    project_ = project();
    task_ = task(project_, "t");
  }

  // A workspace directory `dir` holding one worktree per named repository.
  db::models::Workspace workspace(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& repos) {
    db::models::Workspace ws{};
    ws.id = add("INSERT INTO workspaces (id, task_id, container_ref, branch) VALUES (?, ?, ?, 'b')", task_,
                dir.string());
    ws.container_ref = dir.string();
    for (const auto& [name, status] : repos) {
      test::GitRepo source(env_.home() / ("src-" + name));
      source.write("f.txt", "one");
      source.commit_all("first");
      source.git({"worktree", "add", "-q", "-b", "b-" + name, (dir / name).string()});
      const auto repo = add("INSERT INTO repos (id, path, name, display_name) VALUES (?, ?, ?, ?)",
                            source.path().string(), name, name);
      add("INSERT INTO workspace_repos (id, workspace_id, repo_id, target_branch, worktree_status)"
          " VALUES (?, ?, ?, 'main', ?)",
          ws.id, repo, status);
    }
    return ws;
  }
  bool clean(const db::models::Workspace& ws) {
    auto r = utils::block_on(container_->is_container_clean(ws));
    EXPECT_TRUE(r) << r.error().to_string();
    return r && *r;
  }

  utils::Uuid project_, task_;
};

TEST_F(LocalContainerTest, CleanWithoutADirectoryOrWithOnlyCleanActiveWorktrees) {
  db::models::Workspace none{};
  EXPECT_TRUE(clean(none));
  EXPECT_EQ(container_->workspace_to_current_dir(none), fs::path());

  const auto dir = env_.home() / "ws1";
  auto ws = workspace(dir, {{"a", "active"}, {"b", "active"}, {"ref", "reference"}});
  EXPECT_EQ(container_->workspace_to_current_dir(ws), dir);
  EXPECT_TRUE(clean(ws));

  test::GitRepo::at(dir / "ref").write("f.txt", "changed");
  EXPECT_TRUE(clean(ws)) << "a reference repository is not checked";
  test::GitRepo::at(dir / "b").write("f.txt", "changed");
  EXPECT_FALSE(clean(ws));

  fs::remove_all(dir / "b");
  EXPECT_TRUE(clean(ws)) << "a missing worktree is skipped";
  fs::remove_all(dir);
  EXPECT_TRUE(clean(ws)) << "a deleted directory is clean";
}

TEST_F(LocalContainerTest, SettingsAndTablesAreShared) {
  EXPECT_EQ(utils::block_on(container_->effective_locale()), "English");
  auto settings = container_->config().snapshot();
  settings.git_branch_prefix = "team";
  deployment_->shared_config()->replace(settings);
  EXPECT_EQ(utils::block_on(container_->git_branch_prefix()), "team");

  // A second persistence handle under one id leaves the first task running.
  auto ex = test::test_runtime().executor();
  auto gate = std::make_shared<utils::Latch>();
  auto first = utils::TaskHandle::spawn(ex, [](std::shared_ptr<utils::Latch> g) -> boost::asio::awaitable<void> {
    co_await g->wait();
  }(gate), "first");
  const auto id = utils::Uuid::new_v4();
  utils::block_on(container_->store_db_stream_handle(id, first));
  utils::block_on(container_->store_db_stream_handle(id, utils::TaskHandle::spawn(ex, []() -> boost::asio::awaitable<void> {
    co_return;
  }(), "second")));
  EXPECT_FALSE(first.is_finished());
  gate->open();
  utils::block_on(first.wait());
  EXPECT_TRUE(container_->db_stream_handles().get(id));
}

TEST_F(LocalContainerTest, RemovingAnUnknownDirectorySucceedsAndNothingRunningKillsCleanly) {
  EXPECT_TRUE(utils::block_on(container_->cleanup_workspace("/nowhere", {}))) << "removal never fails";
  EXPECT_TRUE(utils::block_on(container_->kill_all_running_processes()));
}

}  // namespace
}  // namespace zq::local_deployment
