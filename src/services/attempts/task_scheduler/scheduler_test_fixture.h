// The fixture of the scheduler's tests: a migrated database, the test host
// over real worktrees, a coding project with the repositories "api" and
// "web" on "main" and a general project, the fake agent as the DROID profile
// "FAKE" ("MISSING" names a program that does not exist), a fake backend for
// the nudge at a run's end, and handlers with a fixed clock. A run happens
// inside utils::block_on, whose context the handler's launches are given as
// their runtime: it returns once they (agents included) have ended. One per
// test; not thread-safe.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "db/models/cron_job.h"
#include "db/models/repo.h"
#include "db/models/task.h"
#include "db/models/workspace.h"
#include "db/models/workspace_repo.h"
#include "db/query.h"
#include "executors/profiles/executor_configs.h"
#include "services/attempts/task_scheduler/task_scheduler.h"
#include "tests/support/container_host/test_container_host.h"
#include "tests/support/fake_agent/agent_profiles.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/git_repo.h"
#include "tests/support/migrated_db.h"
#include "tests/support/test_runtime.h"

#include <boost/asio/this_coro.hpp>
#include "utils/async/runtime.h"

namespace zq::services::task_scheduler::testing {

using db::models::Task;
using json = nlohmann::json;

inline constexpr const char* kFakeProfile = R"({"executor":"DROID","variant":"FAKE"})";
inline constexpr const char* kMissingProfile = R"({"executor":"DROID","variant":"MISSING"})";

// A task the scheduler may start. `repos` none: the coding project's "api"
// on "main"; "" stores no list.
struct ScheduledTask {
  std::optional<utils::Timestamp> planned = std::nullopt;
  std::string schedule_status = "pending";
  std::optional<std::string> profile = kFakeProfile;
  std::optional<std::string> repos = std::nullopt;
  bool general = false;
  std::optional<std::string> recurrence_rule = std::nullopt;
  std::optional<std::string> created_at = std::nullopt;  // as stored; none: the insert's time
};

class SchedulerTest : public test::MigratedDbTest {
 protected:
  void SetUp() override {
    MigratedDbTest::SetUp();
    coding_ = add_project("coding");
    general_ = add("INSERT INTO projects (id, name, project_type) VALUES (?, 'general', 'general')");
    for (const char* name : {"api", "web"}) {
      test::GitRepo repo(root_.path() / name);
      repo.write("README.md", std::string(name) + "\n");
      repo.commit_all("first");
      auto row = db::models::Repo::find_or_create(pool(), repo.path(), name);
      ASSERT_TRUE(row);
      repos_.push_back(*row);
    }
    const auto command = test::fake_agent_command(root_.path() / "scenario.jsonl", {test::droid_says("done")});
    test::write_agent_profiles(data_.path(), "DROID", {{"FAKE", command}, {"MISSING", "zq-no-such-agent-program"}});
    executors::ExecutorConfigs::reload();
    make_host();
  }
  void TearDown() override {
    background_->stop();
    data_env_.reset();
    executors::ExecutorConfigs::reload();
  }

  // A new host over the same database with the fixture's hooks.
  void make_host() {
    auto opened = db::DBService::connect({.data_dir = dir_.path(), .app_version = "test"});
    ASSERT_TRUE(opened);
    host_ = std::make_shared<test::TestContainerHost>(std::move(*opened), root_.path() / "workspaces", hooks_);
  }

  TaskSchedulerHandler handler(std::uint32_t max_workstations = 4) const {
    return handler(test::test_runtime().executor(), max_workstations);
  }
  TaskSchedulerHandler handler(utils::Executor launches, std::uint32_t max_workstations = 4) const {
    return TaskSchedulerHandler(host_, max_workstations, background_, std::move(launches),
                                [now = now_] { return now; });
  }
  // One whole run, its launches ended.
  cron::CronRunResult run(std::uint32_t max_workstations = 4) {
    auto job = db::models::CronJob::find_by_id(pool(), "task-scheduler-default");
    EXPECT_TRUE(job && *job);
    return utils::block_on(run_here(max_workstations, **job));
  }
  boost::asio::awaitable<cron::CronRunResult> run_here(std::uint32_t max_workstations, db::models::CronJob job) {
    auto h = handler(co_await boost::asio::this_coro::executor, max_workstations);
    auto running = h.handle(std::move(job));
    co_return co_await std::move(running);
  }

  static std::string repo_json(const utils::Uuid& id, const std::string& branch = "main") {
    return json{{"repo_id", id.to_string()}, {"target_branch", branch}}.dump();
  }
  utils::Uuid scheduled(const ScheduledTask& s, const std::string& title = "Scheduled work") {
    db::models::CreateTask data;
    data.project_id = s.general ? general_ : coding_;
    data.title = title;
    data.planned_time = s.planned;
    data.recurrence_rule = s.recurrence_rule;
    data.schedule_executor_profile = s.profile;
    if (!s.repos) data.schedule_repos_json = "[" + repo_json(repos_[0].id) + "]";
    else if (!s.repos->empty()) data.schedule_repos_json = s.repos;
    data.schedule_status = s.schedule_status;
    const auto id = utils::Uuid::new_v4();
    EXPECT_TRUE(Task::create(pool(), data, id));
    if (s.created_at) {
      EXPECT_TRUE(db::execute(pool(), "UPDATE tasks SET created_at = ? WHERE id = ?", *s.created_at, id));
    }
    return id;
  }

  Task task(const utils::Uuid& id) const { return **Task::find_by_id(pool(), id); }
  std::vector<db::models::Workspace> workspaces(const utils::Uuid& task_id) const {
    return *db::models::Workspace::fetch_all(pool(), task_id);
  }
  std::vector<db::models::WorkspaceRepo> workspace_repos(const utils::Uuid& workspace_id) const {
    return *db::models::WorkspaceRepo::find_by_workspace_id(pool(), workspace_id);
  }
  std::int64_t count(const std::string& sql) const { return *db::fetch_one<std::int64_t>(pool(), sql); }
  // A running process created before the run's "now", on a task of its own.
  void add_running_process() {
    const auto session = add_session(add_workspace(add_task(coding_, "busy")), "DROID", "2020-01-01 00:00:00.000");
    add_process(session, "codingagent", "running", "2020-01-01 00:00:00.000");
  }

  // Whole seconds, so the boundaries at "now" and "now" + 300 s are exact.
  utils::Timestamp now_ = std::chrono::floor<std::chrono::seconds>(utils::now_utc());
  test::TempDir root_;
  test::TempDir data_;
  std::optional<test::ScopedEnv> data_env_{std::in_place, "ZQ_DATA_DIR", data_.path().c_str()};
  test::FakeHttpServer backend_{[](const test::FakeRequest&) { return test::FakeResponse{404, ""}; }};
  test::ScopedEnv backend_env_{"ZELQO_BACKEND_URL", backend_.base_url().c_str()};
  std::shared_ptr<utils::TaskGroup> background_ = std::make_shared<utils::TaskGroup>();
  container::ContainerHooks hooks_ = test::hooks_ignoring_entries();
  std::shared_ptr<test::TestContainerHost> host_;
  utils::Uuid coding_, general_;
  std::vector<db::models::Repo> repos_;
};

}  // namespace zq::services::task_scheduler::testing
