// For the task-attempt route tests: the API over a real deployment, source
// repositories on "main" with a bare "origin", projects and tasks added
// straight into the database, and TMPDIR inside the test's own directory so
// the workspaces the routes make stay there. Attempts start with a profile
// whose agent program does not exist, so every background start ends in a
// recorded set-up failure that a test can wait for. One per test.
#pragma once

#include "db/models/workspace.h"
#include "executors/profiles/executor_configs.h"
#include "server/routes/local_routes_fixture.h"
#include "tests/support/git_repo.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace zq::server::routes::testing {

class AttemptRoutesTest : public LocalRoutesTest {
 protected:
  AttemptRoutesTest() {
    std::ofstream(test_deployment_.data_dir() / "profiles.json")
        << nlohmann::json{{"executors",
                           {{"CLAUDE_CODE",
                             {{"MISSING", {{"CLAUDE_CODE", {{"base_command_override", "zq-no-such-agent-program"}}}}}}}}}}
               .dump();
    executors::ExecutorConfigs::reload();
  }
  ~AttemptRoutesTest() override { executors::ExecutorConfigs::reload(); }

  struct Source {
    test::GitRepo git;
    utils::Uuid id;
  };
  // A repository `name` with one commit on "main" pushed to its bare origin.
  Source source(const std::string& name, std::optional<std::string> default_working_dir = std::nullopt) {
    test::GitRepo git(tmp_.path() / "src" / name);
    git.write("README.md", "# " + name + "\n");
    git.commit_all("first");
    std::filesystem::create_directories(tmp_.path() / "origins");
    git.add_origin(tmp_.path() / "origins" / (name + ".git"));
    auto id = utils::Uuid::new_v4();
    sql("INSERT INTO repos (id, path, name, display_name, default_working_dir) VALUES (?, ?, ?, ?, ?)", id,
        git.path().string(), name, name, default_working_dir);
    return {std::move(git), id};
  }
  utils::Uuid project_of_type(const std::string& type) {
    auto id = utils::Uuid::new_v4();
    sql("INSERT INTO projects (id, name, project_type) VALUES (?, 'p', ?)", id, type);
    return id;
  }

  static nlohmann::json profile(const std::string& variant = "MISSING") {
    return {{"executor", "CLAUDE_CODE"}, {"variant", variant}};
  }
  static nlohmann::json repo_input(const utils::Uuid& id, const std::string& branch = "main") {
    return {{"repo_id", id.to_string()}, {"target_branch", branch}};
  }
  test::HttpReply create_attempt(const utils::Uuid& task_id, nlohmann::json repos,
                                 const nlohmann::json& executor_profile = profile()) {
    return call("POST", "/api/task-attempts",
                nlohmann::json{{"task_id", task_id.to_string()},
                               {"executor_profile_id", executor_profile},
                               {"repos", std::move(repos)}});
  }

  std::optional<db::models::Workspace> workspace_row(const utils::Uuid& id) {
    auto row = db::models::Workspace::find_by_id(state_->db.pool(), id);
    EXPECT_TRUE(row);
    return row ? *row : std::nullopt;
  }
  std::vector<db::models::Workspace> workspaces_of(const utils::Uuid& task_id) {
    auto rows = db::models::Workspace::fetch_all(state_->db.pool(), task_id);
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<db::models::Workspace>{};
  }
  template <class... Args>
  std::int64_t count(const std::string& statement, const Args&... args) {
    auto n = db::fetch_one<std::int64_t>(state_->db.pool(), statement, args...);
    EXPECT_TRUE(n) << statement;
    return n ? *n : -1;
  }

  // Polls `done` until it holds or a generous deadline passes.
  static bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // Waits for the workspace's background start to have failed and recorded it.
  std::string start_failure(const utils::Uuid& workspace_id) {
    std::string error;
    EXPECT_TRUE(eventually([&] {
      auto row = workspace_row(workspace_id);
      if (!row || !row->setup_error) return false;
      error = *row->setup_error;
      return true;
    })) << "the background start never finished";
    return error;
  }

  test::TempDir tmp_;
  test::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().c_str()};
};

}  // namespace zq::server::routes::testing
