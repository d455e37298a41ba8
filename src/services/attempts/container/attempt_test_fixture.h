// The fixture of the attempt tests: a project with two real git repositories
// ("alpha" and "beta"), a task with a workspace on both, the fake agent as the
// DROID profile "FAKE" (its scenario rewritten per test; it runs with Droid's
// command line and its output is normalized as Droid's), the test host with
// recording announcement, notification and routing seams, and a fake backend that the
// runs and the scheduler nudges reach. One per test; not thread-safe.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

#include "db/models/task.h"
#include "db/query.h"
#include "executors/profiles/executor_configs.h"
#include "services/attempts/container/container_service.h"
#include "tests/support/container_host/test_container_host.h"
#include "tests/support/fake_agent/agent_profiles.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/git_repo.h"
#include "tests/support/migrated_db.h"
#include "tests/support/recording_services.h"
#include "utils/async/runtime.h"

namespace zq::services::container::attempt_test {

using json = nlohmann::ordered_json;

inline const executors::ExecutorProfileId kFakeDroid{executors::BaseCodingAgent::DROID, "FAKE", std::nullopt,
                                                     std::nullopt};

using test::RecordedHook;
using test::RecordingAiLogWriter;
using test::RecordingHookEmitter;

class RecordingNotifier final : public notification::Notifier {
 public:
  boost::asio::awaitable<void> notify(std::string title, std::string message) override {
    std::lock_guard lock(mutex);
    sent.emplace_back(std::move(title), std::move(message));
    co_return;
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> sent;
};

class AttemptTest : public test::MigratedDbTest {
 protected:
  void SetUp() override {
    MigratedDbTest::SetUp();
    project_ = add_project("demo");
    task_ = add_task(project_, "Demo task");
    ASSERT_TRUE(db::execute(pool(), "UPDATE tasks SET description = 'Make it work' WHERE id = ?", task_));
    workspace_id_ = utils::Uuid::new_v4();
    ASSERT_TRUE(db::models::Workspace::create(pool(), {"zq/demo", std::nullopt}, workspace_id_, task_));
    for (const char* name : {"alpha", "beta"}) {
      test::GitRepo repo(root_.path() / name);
      repo.write("README.md", std::string(name) + "\n");
      repo.commit_all("first");
      auto row = db::models::Repo::find_or_create(pool(), repo.path(), name);
      ASSERT_TRUE(row);
      repos_.push_back(*row);
      ASSERT_TRUE(db::models::WorkspaceRepo::create_many(pool(), workspace_id_, {{row->id, "main", std::nullopt}}));
    }
    hooks_.hook_emitter = emitted_;
    hooks_.ai_log_writer = logged_;
    hooks_.notifier = notifier_;
    hooks_.routing = std::make_shared<AttemptRouting>(AttemptRoutingServices{router_, scenarios_, budget_, hot_zones_});
    make_host();
    agent_plays({json::parse(test::droid_says("agent says hi"))});
  }
  void TearDown() override {
    data_env_.reset();
    executors::ExecutorConfigs::reload();
  }

  // A new host over the same database with the fixture's hooks.
  void make_host() {
    auto opened = db::DBService::connect({.data_dir = dir_.path(), .app_version = "test"});
    ASSERT_TRUE(opened);
    host_ = std::make_shared<test::TestContainerHost>(std::move(*opened), root_.path() / "workspaces", hooks_);
  }

  // What the fake agent does on its next runs, in the FAKE and DEFAULT DROID profiles.
  void agent_plays(const std::vector<json>& actions) {
    std::vector<std::string> lines;
    for (const auto& a : actions) lines.push_back(a.dump());
    const auto command = test::fake_agent_command(root_.path() / "scenario.jsonl", lines);
    test::write_agent_profiles(data_.path(), "DROID", {{"FAKE", command}, {"DEFAULT", command}});
    executors::ExecutorConfigs::reload();
  }

  // Sets one of the repository scripts ("setup_script", …) of repository `i`.
  void set_script(std::size_t i, const std::string& column, const std::string& script) {
    ASSERT_TRUE(db::execute(pool(), "UPDATE repos SET " + column + " = ? WHERE id = ?", script, repos_[i].id));
  }
  void set_parallel(std::size_t i, bool parallel) {
    ASSERT_TRUE(
        db::execute(pool(), "UPDATE repos SET parallel_setup_script = ? WHERE id = ?", parallel ? 1 : 0, repos_[i].id));
  }

  // Where the host makes the workspace's directory.
  std::filesystem::path workspace_dir() const { return root_.path() / "workspaces" / workspace_id_.to_string(); }
  db::models::Workspace workspace() const { return **db::models::Workspace::find_by_id(pool(), workspace_id_); }
  db::models::Task task() const { return **db::models::Task::find_by_id(pool(), task_); }

  // The scheduler nudges the backend received.
  std::size_t nudges() const {
    return std::ranges::count(backend_.requests(), std::string("/api/cron/jobs/task-scheduler-default/run"),
                              &test::FakeRequest::target);
  }

  // Every process of the workspace's sessions, oldest first.
  std::vector<db::models::ExecutionProcess> processes() const {
    std::vector<db::models::ExecutionProcess> out;
    const auto sessions = db::models::Session::find_by_workspace_id(pool(), workspace_id_);
    for (const auto& s : sessions.value()) {
      const auto runs = db::models::ExecutionProcess::find_by_session_id(pool(), s.id, true);
      out.insert(out.end(), runs.value().begin(), runs.value().end());
    }
    std::ranges::sort(out, {}, &db::models::ExecutionProcess::created_at);
    return out;
  }

  // Starts the attempt and runs it to its end (the host's runs all end inside).
  ContainerResult<db::models::ExecutionProcess> run_attempt() {
    return utils::block_on(host_->start_workspace_post_create(workspace(), kFakeDroid));
  }

  test::TempDir root_;
  test::TempDir data_;
  std::optional<test::ScopedEnv> data_env_{std::in_place, "ZQ_DATA_DIR", data_.path().c_str()};
  test::FakeHttpServer backend_{[](const test::FakeRequest&) { return test::FakeResponse{404, ""}; }};
  test::ScopedEnv backend_env_{"ZELQO_BACKEND_URL", backend_.base_url().c_str()};
  std::shared_ptr<RecordingHookEmitter> emitted_ = std::make_shared<RecordingHookEmitter>();
  std::shared_ptr<RecordingAiLogWriter> logged_ = std::make_shared<RecordingAiLogWriter>();
  std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
  std::shared_ptr<test::FakeModelRouter> router_ = std::make_shared<test::FakeModelRouter>();
  std::shared_ptr<test::FakeScenarioDetector> scenarios_ = std::make_shared<test::FakeScenarioDetector>();
  std::shared_ptr<test::FakeTokenBudget> budget_ = std::make_shared<test::FakeTokenBudget>();
  std::shared_ptr<test::FakeHotZones> hot_zones_ = std::make_shared<test::FakeHotZones>();
  ContainerHooks hooks_ = test::hooks_ignoring_entries();
  std::shared_ptr<test::TestContainerHost> host_;
  utils::Uuid project_, task_, workspace_id_;
  std::vector<db::models::Repo> repos_;
};

}  // namespace zq::services::container::attempt_test
