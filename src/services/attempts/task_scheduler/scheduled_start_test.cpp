// The start of one scheduled task: its claim, its stored settings, the
// workspace it gets, its next occurrence and the outcome of its launch.
#include "services/attempts/task_scheduler/scheduler_test_fixture.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>

#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "db/models/execution_process.h"
#include "db/models/session.h"
#include "git/validation.h"
#include "tests/support/eventually.h"
#include "tests/support/log_capture.h"
#include "utils/text/text.h"

namespace zq::services::task_scheduler::testing {
namespace {

using std::chrono::seconds;

// Notes for each call whether the task had a workspace by then, then creates the occurrence.
class WorkspaceNotingRecurrence final : public recurrence::Recurrence {
 public:
  boost::asio::awaitable<void> maybe_create_next_occurrence(const db::Pool& pool, const Task& task,
                                                            db::models::TaskStatus old_status,
                                                            db::models::TaskStatus new_status) override {
    auto listing = utils::run_blocking([&] { return db::models::Workspace::fetch_all(pool, task.id); });
    auto rows = co_await std::move(listing);
    {
      std::lock_guard lock(mutex_);
      calls_.emplace_back(task.id, rows && !rows->empty());
    }
    auto creating = real_.maybe_create_next_occurrence(pool, task, old_status, new_status);
    co_await std::move(creating);
  }
  std::vector<std::pair<utils::Uuid, bool>> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  recurrence::TaskRecurrence real_;
  mutable std::mutex mutex_;
  std::vector<std::pair<utils::Uuid, bool>> calls_;  // guarded by mutex_
};

// Both on the handler `make` gives for the context of the caller.
boost::asio::awaitable<std::pair<std::optional<std::string>, std::optional<std::string>>> start_twice(
    std::function<TaskSchedulerHandler(utils::Executor)> make, Task task) {
  using namespace boost::asio::experimental::awaitable_operators;
  const auto handler = make(co_await boost::asio::this_coro::executor);
  auto racing = handler.process_task(task) && handler.process_task(task);
  auto [a, b] = co_await std::move(racing);
  co_return std::pair{std::move(a), std::move(b)};
}

bool has_agent_run(const db::Pool& pool, const utils::Uuid& workspace_id) {
  return *db::fetch_one<std::int64_t>(pool,
                                      "SELECT COUNT(*) FROM execution_processes ep JOIN sessions s ON s.id = ep.session_id"
                                      " WHERE s.workspace_id = ? AND ep.run_reason = 'codingagent'",
                                      workspace_id) == 1;
}

TEST_F(SchedulerTest, AGeneralProjectsTaskGetsAPlaceholderBranchAndNoRepositories) {
  const auto id = scheduled({.planned = now_ - seconds(1), .repos = "", .general = true});
  test::LogCapture log;
  const auto result = run();
  EXPECT_EQ(result.status, cron::CronRunStatus::ok) << result.error_message.value_or("");
  const auto rows = workspaces(id);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].branch, "no-branch-" + utils::short_uuid(rows[0].id));
  EXPECT_EQ(rows[0].agent_working_dir, std::nullopt);
  EXPECT_TRUE(workspace_repos(rows[0].id).empty());
  EXPECT_TRUE(has_agent_run(pool(), rows[0].id));
  EXPECT_EQ(task(id).schedule_status, "completed");
  EXPECT_EQ(task(id).schedule_error, std::nullopt);
  EXPECT_EQ(log.count("Scheduled task " + id.to_string() + " triggered, workspace " + rows[0].id.to_string() +
                      " starting in background"),
            1);
}

// Each list starts nothing and leaves no row: the error names the task.
TEST_F(SchedulerTest, AStoredListThatCannotBeStartedFailsTheTaskBeforeAnythingIsWritten) {
  const auto api = repos_[0].id.to_string();
  const auto refused = git::check_branch_argument("-x");
  ASSERT_FALSE(refused);
  const struct {
    std::string repos;
    std::string error;  // after "… for task <id>: "
    bool exact = true;  // else the start of the error
  } cases[] = {
      {"", "Failed to prepare workspace for task {}: Bad request: At least one repository is required"},
      {"[]", "Failed to prepare workspace for task {}: Bad request: At least one repository is required"},
      {"{}", "Failed to parse repos for task {}: invalid type: map, expected a sequence"},
      {R"([{"repo_id":")" + api + R"("}])", "Failed to parse repos for task {}: ", false},
      {R"([[")" + api + R"("]])", "Failed to parse repos for task {}: ", false},
      {R"([")" + utils::Uuid::new_v4().to_string() + R"("])", "Failed to prepare workspace for task {}: Repository not found"},
      // A branch git could read as an option never reaches it.
      {"[" + repo_json(repos_[0].id, "-x") + "]", "Failed to prepare workspace for task {}: Bad request: " + refused.error()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.repos);
    const auto id = scheduled({.planned = now_ - seconds(1), .repos = c.repos});
    const auto result = run();
    ASSERT_TRUE(result.error_message);
    const auto expected = fmt::format(fmt::runtime(c.error), id.to_string());
    if (c.exact) EXPECT_EQ(*result.error_message, expected);
    else EXPECT_TRUE(result.error_message->starts_with(expected)) << *result.error_message;
    EXPECT_TRUE(workspaces(id).empty());
    EXPECT_EQ(task(id).schedule_status, "failed");
    EXPECT_EQ(task(id).schedule_error, "Scheduling error");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_repos"), 0);
}

// The stored element forms: an object (other members ignored), the two-value
// array and a bare id (the assistant's form) on its repository's default
// target branch, else on its current branch.
TEST_F(SchedulerTest, EachStoredElementFormNamesARepositoryAndItsBranch) {
  test::GitRepo::at(repos_[1].path).git({"branch", "develop"});
  ASSERT_TRUE(db::execute(pool(), "UPDATE repos SET default_target_branch = 'develop' WHERE id = ?", repos_[1].id));
  test::GitRepo::at(repos_[0].path).git({"checkout", "-q", "-b", "current"});
  const auto api = repos_[0].id.to_string();
  const auto web = repos_[1].id.to_string();
  const struct {
    std::string repos;
    utils::Uuid repo;
    std::string branch;
  } cases[] = {
      {R"([{"target_branch":"main","note":"ignored","repo_id":")" + api + R"("}])", repos_[0].id, "main"},
      {R"([[")" + api + R"(","main"]])", repos_[0].id, "main"},
      {R"([")" + web + R"("])", repos_[1].id, "develop"},
      {R"([")" + api + R"("])", repos_[0].id, "current"},
  };
  std::vector<utils::Uuid> ids;
  for (const auto& c : cases) ids.push_back(scheduled({.planned = now_ - seconds(1), .repos = c.repos}));
  const auto result = run();
  EXPECT_EQ(result.status, cron::CronRunStatus::ok) << result.error_message.value_or("");
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(cases[i].repos);
    const auto rows = workspaces(ids[i]);
    ASSERT_EQ(rows.size(), 1u);
    const auto linked = workspace_repos(rows[0].id);
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(linked[0].repo_id, cases[i].repo);
    EXPECT_EQ(linked[0].target_branch, cases[i].branch);
    EXPECT_EQ(task(ids[i]).schedule_status, "completed");
  }
}

TEST_F(SchedulerTest, TheAgentWorksInTheOneRepositorysDirectory) {
  test::GitRepo::at(repos_[0].path).write("services/web/index.txt", "web\n");
  test::GitRepo::at(repos_[0].path).commit_all("web");
  const std::string both = "[" + repo_json(repos_[0].id) + "," + repo_json(repos_[1].id) + "]";
  const struct {
    std::optional<std::string> default_working_dir;
    std::optional<std::string> repos;  // none: "api" alone
    std::optional<std::string> agent_working_dir;
  } cases[] = {
      {"services/web", std::nullopt, "api/services/web"},
      {std::nullopt, std::nullopt, "api"},
      {"services/web", both, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.repos.value_or("api"));
    ASSERT_TRUE(db::execute(pool(), "UPDATE repos SET default_working_dir = ? WHERE id = ?", c.default_working_dir,
                            repos_[0].id));
    const auto id = scheduled({.planned = now_ - seconds(1), .repos = c.repos});
    const auto result = run();
    EXPECT_EQ(result.status, cron::CronRunStatus::ok) << result.error_message.value_or("");
    const auto rows = workspaces(id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].agent_working_dir, c.agent_working_dir);
  }
}

TEST_F(SchedulerTest, TwoRunsReachingOnePendingTaskStartItOnce) {
  const auto id = scheduled({.planned = now_ - seconds(1), .general = true});
  test::LogCapture log;
  const auto [first, second] =
      utils::block_on(start_twice([this](utils::Executor ex) { return handler(std::move(ex)); }, task(id)));
  EXPECT_EQ(first, std::nullopt);
  EXPECT_EQ(second, std::nullopt);
  EXPECT_EQ(workspaces(id).size(), 1u);
  EXPECT_EQ(log.count("Task " + id.to_string() + " already claimed by another tick, skipping"), 1);
  EXPECT_EQ(task(id).schedule_status, "completed");
}

// The cron loop calls from its strand: a launch left on that strand would
// wait behind the loop (here held busy until the launch has ended) and
// serialise every agent's log work with it.
TEST_F(SchedulerTest, ALaunchDoesNotRunOnTheStrandTheRunWasCalledFrom) {
  const auto id = scheduled({.planned = now_ - seconds(1), .general = true});
  // A runtime of the test's own: it ends, with what the host still runs on it, before the host does.
  utils::Runtime runtime(2);
  const auto h = handler(runtime.executor());
  const auto loop = boost::asio::make_strand(runtime.executor());
  std::promise<bool> ended_while_held;
  boost::asio::co_spawn(
      loop,
      [&]() -> boost::asio::awaitable<void> {
        auto starting = h.process_task(task(id));
        EXPECT_EQ(co_await std::move(starting), std::nullopt);
        const auto limit = std::chrono::steady_clock::now() + seconds(30);
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < limit) {
          ended = task(id).schedule_status != "triggered";
          if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ended_while_held.set_value(ended);
      },
      boost::asio::detached);
  EXPECT_TRUE(ended_while_held.get_future().get());
  EXPECT_TRUE(utils::block_on(background_->wait(seconds(60))));
  EXPECT_EQ(task(id).schedule_status, "completed");
  // The agent's run has ended too before its runtime goes.
  EXPECT_TRUE(test::eventually([&] { return count("SELECT count(*) FROM execution_processes WHERE status = 'running'") == 0; }, seconds(30)));
}

TEST_F(SchedulerTest, AFailedLaunchIsRecordedOnTheWorkspaceAndTheTask) {
  const auto id = scheduled({.planned = now_ - seconds(1), .profile = kMissingProfile});
  test::LogCapture log;
  const auto result = run();
  EXPECT_EQ(result.status, cron::CronRunStatus::ok) << "the launch fails after the run has counted it";
  const auto rows = workspaces(id);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_TRUE(rows[0].setup_error);
  EXPECT_TRUE(rows[0].setup_failed_at);
  EXPECT_EQ(task(id).schedule_status, "failed");
  EXPECT_EQ(task(id).schedule_error, rows[0].setup_error);
  EXPECT_EQ(log.count("Scheduled task " + id.to_string() + " workspace " + rows[0].id.to_string() +
                      " start failed: " + *rows[0].setup_error),
            1);
}

TEST_F(SchedulerTest, ARecurringTaskGetsItsNextOccurrenceOnceItsWorkspaceIsPrepared) {
  auto noting = std::make_shared<WorkspaceNotingRecurrence>();
  hooks_.recurrence = noting;
  make_host();
  // A daily series planned by time alone: its next occurrence keeps the time
  // and waits for its day instead of starting in this run as an immediate task.
  const auto prepared = scheduled({.planned = now_ - seconds(2), .general = true, .recurrence_rule = R"({"type":"daily"})"});
  const auto refused = scheduled({.planned = now_ - seconds(1), .repos = "[]", .recurrence_rule = R"({"type":"hourly"})"});
  run();
  // The launch's own execution start asks again later; the refused task is never asked about.
  const auto calls = noting->calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), std::pair(prepared, true));
  EXPECT_EQ(std::ranges::count(calls, refused, &std::pair<utils::Uuid, bool>::first), 0);
  EXPECT_EQ(*Task::count_by_recurrence_source(pool(), prepared.to_string()), 1);
  EXPECT_EQ(*Task::count_by_recurrence_source(pool(), refused.to_string()), 0);
  const auto tasks = Task::find_all(pool());
  ASSERT_TRUE(tasks);
  const auto child = std::ranges::find(*tasks, std::optional(prepared.to_string()), &Task::recurrence_source_task_id);
  ASSERT_NE(child, tasks->end());
  EXPECT_EQ(child->status, db::models::TaskStatus::todo);
  ASSERT_TRUE(child->planned_time);
  EXPECT_GT(*child->planned_time, now_);
}

}  // namespace
}  // namespace zq::services::task_scheduler::testing
