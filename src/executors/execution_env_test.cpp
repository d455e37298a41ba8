/*
 * Checks how variables from the run, the profile and the executor are layered, and what the report
 * of uncommitted changes says for real git repositories in a temporary workspace.
 */
#include "executors/execution_env.h"

#include <gtest/gtest.h>

#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"
#include "utils/async/runtime.h"

namespace zq::executors {
namespace {

namespace fs = std::filesystem;

using Vars = std::map<std::string, std::string>;

ExecutionEnv env_for(RepoContext ctx = {}) { return ExecutionEnv(std::move(ctx), true, "Commit now.", "en"); }

TEST(ExecutionEnv, ProfileVariablesWinAndOnlyVarsAreRead) {
  test::ScopedEnv process_only("ZQ_ONLY_IN_PROCESS", "x");
  auto env = env_for();
  env.insert("ZELQO_TASK_ID", "t1");
  env.insert("SHARED", "from-run");
  env.insert("SHARED", "from-run-again");
  EXPECT_EQ(env.get("SHARED"), "from-run-again");
  EXPECT_EQ(env.get("ZQ_ONLY_IN_PROCESS"), std::nullopt);

  auto profiled = std::move(env).with_profile(CmdOverrides{std::nullopt, std::nullopt, Vars{{"SHARED", "from-profile"}}});
  EXPECT_EQ(profiled.get("SHARED"), "from-profile");
  EXPECT_EQ(profiled.get("ZELQO_TASK_ID"), "t1");
  EXPECT_EQ(profiled.commit_reminder_prompt, "Commit now.");
  EXPECT_EQ(profiled.butler_prompt, std::nullopt);
  EXPECT_TRUE(profiled.mcp_servers.empty());

  utils::SpawnOptions command{.env_set = {{"SHARED", "executor-before"}}};
  profiled.apply_to_command(command);
  // The map hands out its names in sorted order, so ZELQO_TASK_ID comes after SHARED and is last.
  EXPECT_EQ(command.env_set.back(), (std::pair<std::string, std::string>{"ZELQO_TASK_ID", "t1"}));
  // One entry from the executor and two from the map: the earlier SHARED is not removed, the new
  // one follows it.
  EXPECT_EQ(command.env_set.size(), 3u);

  utils::SpawnOptions untouched{.env_set = {{"A", "1"}}};
  env_for().apply_to_command(untouched);
  EXPECT_EQ(untouched.env_set.size(), 1u);
}

class UncommittedChanges : public ::testing::Test {
 protected:
  test::TempDir workspace_;
};

TEST_F(UncommittedChanges, NamesOnlyRepositoriesWithChanges) {
  test::GitRepo clean(workspace_ / "clean");
  clean.write("a.txt", "a\n");
  clean.commit_all("init");
  test::GitRepo dirty(workspace_ / "dirty");
  dirty.write("tracked.txt", "1\n");
  dirty.commit_all("init");
  dirty.write("tracked.txt", "2\n");
  dirty.write("new.txt", "n\n");
  fs::create_directories(workspace_ / "not-a-repo");

  RepoContext ctx{workspace_.path(), {"not-a-repo", "clean", "dirty"}};
  // Paths keep the order of the names, and a directory without a repository is still listed.
  EXPECT_EQ(ctx.repo_paths(),
            (std::vector<fs::path>{workspace_ / "not-a-repo", workspace_ / "clean", workspace_ / "dirty"}));
  EXPECT_EQ(utils::block_on(ctx.check_uncommitted_changes()),
            "\n" + (workspace_ / "dirty").string() + ":\n M tracked.txt\n?? new.txt\n");
}

TEST_F(UncommittedChanges, NothingToReport) {
  // With no repository names there is nothing to check, even though the workspace itself does not
  // exist.
  EXPECT_EQ(utils::block_on(RepoContext{workspace_ / "missing", {}}.check_uncommitted_changes()), "");
  fs::create_directories(workspace_ / "plain");
  // Neither a directory without a repository nor a missing one counts as a failure; both add
  // nothing.
  EXPECT_EQ(utils::block_on(RepoContext{workspace_.path(), {"plain", "absent"}}.check_uncommitted_changes()), "");
}

}  // namespace
}  // namespace zq::executors
