// The end of a whole deployment with an agent's run in flight: the deployment
// runs on a runtime of the test's own, its attempt's agent is the fake agent
// as a DROID profile (through the profile's base_command_override, so the
// real command building runs), and the agent ignores SIGINT and SIGTERM and
// keeps a grandchild in its group. LocalDeployment::shutdown must leave no
// process of that group, every task of the run ended (exit monitor, exit
// watcher, output forwarder, log persistence) and every group it owns
// stopped and empty; then nothing holds the deployment or its container
// service, and the runtime can go with nothing left to touch them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "db/models/execution_process.h"
#include "db/models/workspace.h"
#include "db/query.h"
#include "executors/profiles/executor_configs.h"
#include "local_deployment/local_deployment.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/git_repo.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_deployment.h"
#include "utils/async/runtime.h"
#include "utils/process/process.h"

namespace zq::local_deployment {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using db::models::ExecutionProcess;
using db::models::ExecutionProcessStatus;

class DeploymentEnd : public ::testing::Test {
 protected:
  // Polls `done` until it holds or 30 s pass.
  template <class F>
  static bool eventually(F done) {
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return done();
  }

  ~DeploymentEnd() override {
    std::error_code ec;
    if (!workspace_dir_.empty()) fs::remove_all(workspace_dir_, ec);
    fs::remove(env_.data_dir() / "profiles.json", ec);
    executors::ExecutorConfigs::reload();
  }

  // The fake agent as the DROID profile FAKE, playing `actions`.
  void agent_plays(const std::vector<json>& actions) {
    std::vector<std::string> lines;
    for (const auto& a : actions) lines.push_back(a.dump());
    const auto command = test::fake_agent_command(tmp_ / "scenario.jsonl", lines);
    const json variant = {{"DROID", {{"base_command_override", command}}}};
    std::ofstream(env_.data_dir() / "profiles.json") << json{{"executors", {{"DROID", {{"FAKE", variant}}}}}}.dump();
    executors::ExecutorConfigs::reload();
  }

  template <class... Args>
  utils::Uuid add(const db::Pool& pool, const std::string& sql, const Args&... args) {
    const auto id = utils::Uuid::new_v4();
    auto done = db::execute(pool, sql, id, args...);
    EXPECT_TRUE(done) << sql << ": " << done.error().message();
    return id;
  }

  // A task "Greet" in progress whose workspace, made by the container
  // service, holds a worktree of the repository "app", where the agent works.
  db::models::Workspace attempt_workspace(LocalContainerService& container) {
    const auto& pool = container.db().pool();
    test::GitRepo source(tmp_ / "sources" / "app");
    source.write("README.md", "# app\n");
    source.commit_all("first");
    const auto repo = add(pool, "INSERT INTO repos (id, path, name, display_name) VALUES (?, ?, 'app', 'app')",
                          source.path().string());
    const auto project = add(pool, "INSERT INTO projects (id, name) VALUES (?, 'p')");
    const auto task =
        add(pool, "INSERT INTO tasks (id, project_id, title, status) VALUES (?, ?, 'Greet', 'inprogress')", project);
    const auto ws = add(
        pool, "INSERT INTO workspaces (id, task_id, branch, agent_working_dir) VALUES (?, ?, 'zq/end', 'app')", task);
    add(pool,
        "INSERT INTO workspace_repos (id, workspace_id, repo_id, target_branch, worktree_status)"
        " VALUES (?, ?, ?, 'main', 'active')",
        ws, repo);
    auto created = utils::block_on(container.create_workspace_container(**db::models::Workspace::find_by_id(pool, ws)));
    EXPECT_TRUE(created) << created.error().to_string();
    if (created) workspace_dir_ = *created;
    return **db::models::Workspace::find_by_id(pool, ws);
  }

  test::TempDir tmp_;
  test::ScopedEnv tmpdir_env_{"TMPDIR", tmp_.path().c_str()};
  test::TestDeployment env_;
  fs::path workspace_dir_;
};

TEST_F(DeploymentEnd, EndingTheDeploymentWithARunInFlightEndsTheRunAndLeavesNothingOfIt) {
  const fs::path grandchild = tmp_ / "grandchild.pid";
  agent_plays({{{"action", "ignore_sigint"}},
               {{"action", "ignore_sigterm"}},
               {{"action", "grandchild"}, {"pid_file", grandchild.string()}},
               json::parse(test::droid_says("Working on it.")),
               {{"action", "hang"}}});

  // The deployment's own runtime: what it starts runs there, and goes with it.
  auto runtime = std::make_unique<utils::Runtime>(4);
  auto options = env_.options();
  options.executor = runtime->executor();
  auto created = utils::block_on(LocalDeployment::create(std::move(options)));
  ASSERT_TRUE(created) << created.error().to_string();
  std::shared_ptr<LocalDeployment> deployment = std::move(*created);
  std::shared_ptr<LocalContainerService> container = deployment->local_container();

  const auto ws = attempt_workspace(*container);
  const executors::ExecutorProfileId droid{executors::BaseCodingAgent::DROID, "FAKE", std::nullopt, std::nullopt};
  auto started = boost::asio::co_spawn(runtime->executor(), container->start_workspace_post_create(ws, droid),
                                       boost::asio::use_future)
                     .get();
  ASSERT_TRUE(started) << started.error().to_string();
  const auto id = started->id;

  // In flight: its grandchild started, its output read, its tasks running.
  ASSERT_TRUE(eventually([&] { return fs::exists(grandchild) && fs::file_size(grandchild) > 0; }));
  pid_t group = 0;
  {
    const auto child = utils::block_on(container->child_store().get(id));
    ASSERT_TRUE(child && child->child.process_group());
    group = *child->child.process_group();
  }
  const auto monitor = container->exit_monitor_handles().get(id);
  const auto forwarder = container->output_forwarders().get(id);
  const auto persistence = container->db_stream_handles().get(id);
  ASSERT_TRUE(monitor && forwarder && persistence);
  const auto store = container->msg_stores()->get(id);
  ASSERT_TRUE(store);
  ASSERT_TRUE(eventually([&] { return !store->get_history().empty(); })) << "the agent's output reached its store";
  EXPECT_TRUE(utils::process_group_alive(group));

  test::LogCapture log;
  utils::block_on(deployment->shutdown(30s));
  const auto lines_at_end = log.lines().size();

  EXPECT_FALSE(utils::process_group_alive(group)) << "the agent and its grandchild are gone";
  EXPECT_TRUE(monitor->is_finished()) << "its exit monitor";
  EXPECT_TRUE(forwarder->is_finished()) << "its output forwarder";
  EXPECT_TRUE(persistence->is_finished()) << "its log persistence";
  // Ended monitors stay in their table for those who wait for a run's end.
  for (const auto& handle : container->exit_monitor_handles().values()) EXPECT_TRUE(handle.is_finished());
  EXPECT_EQ(container->output_forwarders().size(), 0u);
  EXPECT_EQ(container->db_stream_handles().size(), 0u);
  EXPECT_EQ(container->msg_stores()->get(id), nullptr);
  EXPECT_TRUE(store->get_history().back().is<utils::LogMsg::Finished>());
  EXPECT_TRUE(container->tasks().is_stopped());
  EXPECT_EQ(container->tasks().size(), 0u) << "nothing the container service started still runs";
  EXPECT_TRUE(deployment->background().is_stopped());
  EXPECT_EQ(deployment->background().size(), 0u) << "nothing the deployment started still runs";
  const auto row = ExecutionProcess::find_by_id(container->db().pool(), id);
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->status, ExecutionProcessStatus::killed);
  EXPECT_EQ(log.count("still running"), 0) << log.text();

  // Nothing holds the deployment or its container service any more.
  std::weak_ptr<LocalDeployment> deployment_left = deployment;
  std::weak_ptr<LocalContainerService> container_left = container;
  container.reset();
  deployment.reset();
  EXPECT_TRUE(deployment_left.expired()) << "something still holds the deployment";
  EXPECT_TRUE(container_left.expired()) << "something still holds the container service";

  // Then its runtime goes; nothing of the run resumes there or writes after.
  runtime.reset();
  std::this_thread::sleep_for(200ms);
  const auto lines = log.lines();
  for (std::size_t i = lines_at_end; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].message.find(id.to_string()), std::string::npos) << lines[i].message;
    EXPECT_EQ(lines[i].message.find("Failed to start next action"), std::string::npos) << lines[i].message;
  }
}

}  // namespace
}  // namespace zq::local_deployment
