/*
 * Checks what happens when an execution process ends: whether its end closes the chain, what
 * finalizing does to the task, and how the scheduler is then reached. The decision is tested on
 * hand-built contexts without a database, while the finalizing tests store real sessions and
 * processes and pass the loaded context on to the host. Notifier and backend are shared by the
 * cases of a test, so a case either clears them or compares against a count taken beforehand. The
 * scheduler tests work on environment variables, a port file and a local HTTP server.
 */
#include <gtest/gtest.h>

#include "services/attempts/container/attempt_test_fixture.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/log_capture.h"
#include "utils/process/port_file.h"

namespace zq::services::container::attempt_test {
namespace {

using db::models::ExecutionContext;
using db::models::ExecutionProcessRunReason;
using db::models::ExecutionProcessStatus;
using db::models::TaskStatus;
using executors::ExecutorAction;

// The script text only fills the request: the tests here inspect the link and never start it.
ExecutorAction script_link(executors::ScriptContext context) {
  return ExecutorAction(executors::ScriptRequest{"true", executors::ScriptRequestLanguage::Bash, context, "alpha"});
}

// Puts a clean-up link behind `first`, replacing any successor it already had.
ExecutorAction with_next(ExecutorAction first) {
  first.next_action = std::make_unique<ExecutorAction>(script_link(executors::ScriptContext::CleanupScript));
  return first;
}

// Sets just three fields and leaves the rest of the context at its defaults, so a decision that
// came to depend on anything else would show up in the table below.
ExecutionContext ended(ExecutionProcessRunReason reason, ExecutionProcessStatus status,
                       db::models::ExecutorActionField action) {
  ExecutionContext context;
  context.execution_process.run_reason = reason;
  context.execution_process.status = status;
  context.execution_process.executor_action = std::move(action);
  return context;
}

TEST(ShouldFinalize, DecidesFromTheEndedProcessAlone) {
  using R = ExecutionProcessRunReason;
  using S = ExecutionProcessStatus;
  const db::models::ExecutorActionField alone(script_link(executors::ScriptContext::SetupScript));
  const db::models::ExecutorActionField chained(with_next(script_link(executors::ScriptContext::SetupScript)));
  // Building the field from JSON that is no action still gives a field; the trouble only surfaces
  // when should_finalize reads it.
  const auto broken = db::models::ExecutorActionField::from_value(json{{"typ", 1}});
  struct FinalizeCase {
    R reason;
    S status;
    // A reference, so the rows share the three fields above, which have to outlive the table.
    const db::models::ExecutorActionField& action;
    bool finalizes;
  };
  // A successor matters in two ways. A completed run with one does not finalize, because the chain
  // goes on; a failed or killed run with one does, because the chain ends there. So a chained
  // setup script gives false when completed and true when failed.
  const FinalizeCase cases[] = {
      {R::devserver, S::completed, alone, false},
      {R::devserver, S::failed, alone, false},
      // A setup script run on its own leaves the task alone, whatever its end.
      {R::setupscript, S::completed, alone, false},
      {R::setupscript, S::failed, alone, false},
      {R::setupscript, S::completed, chained, false},
      {R::setupscript, S::failed, chained, true},
      {R::codingagent, S::completed, chained, false},
      {R::codingagent, S::killed, chained, true},
      {R::codingagent, S::completed, alone, true},
      {R::cleanupscript, S::completed, alone, true},
      {R::archivescript, S::completed, alone, true},
      // An action that does not read: only a run that broke off ends the chain.
      {R::codingagent, S::completed, broken, false},
      {R::codingagent, S::failed, broken, true},
  };
  // Set up outside the loop so that the count at the end covers the whole table.
  test::LogCapture logs;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(utils::json::enum_to_text(c.reason)) + " " +
                 std::string(utils::json::enum_to_text(c.status)));
    EXPECT_EQ(ContainerService::should_finalize(ended(c.reason, c.status, c.action)), c.finalizes);
  }
  // Two rows carry the unreadable action, and each is expected to log once, whether it finalizes
  // or not.
  EXPECT_EQ(logs.count("Cannot tell whether execution process"), 2);
}

// Each call of context_of adds another session and process to the same workspace, so rows pile up
// over the cases of a loop.
class Finalization : public AttemptTest {
 protected:
  // A process of the workspace that ended with `status`, loaded as the exit
  // monitor loads it.
  ExecutionContext context_of(ExecutionProcessStatus status, std::optional<std::string> executor) {
    // The executor is stored on the session; leaving it out is what leads to "Executor: None" in
    // the message.
    const auto session = add_session(workspace_id_, executor, "2026-01-01 00:00:00");
    const auto process =
        add_process(session, "codingagent", std::string(utils::json::enum_to_text(status)), "2026-01-01 00:00:00");
    auto context = db::models::ExecutionProcess::load_context(pool(), process);
    EXPECT_TRUE(context) << context.error().to_string();
    return *context;
  }
};

// Moving the task and telling the user are separate outcomes: killed and running processes still
// move a task in progress to review, yet send nothing and nudge nobody.
TEST_F(Finalization, MovesTheTaskToReviewNotifiesAndNudgesTheScheduler) {
  using S = ExecutionProcessStatus;
  using T = TaskStatus;
  struct EndCase {
    S status;
    T before, after;
    std::optional<std::string> executor;
    std::optional<std::string> message;  // none: no notification and no nudge
  };
  const EndCase cases[] = {
      {S::completed, T::inprogress, T::inreview, "DROID",
       "✅ 'Demo task' completed successfully\nBranch: \"zq/demo\"\nExecutor: Some(\"DROID\")"},
      {S::failed, T::inprogress, T::inreview, std::nullopt,
       "❌ 'Demo task' execution failed\nBranch: \"zq/demo\"\nExecutor: None"},
      // Done and cancelled tasks keep their status; the user still hears of the end.
      {S::completed, T::done, T::done, "DROID",
       "✅ 'Demo task' completed successfully\nBranch: \"zq/demo\"\nExecutor: Some(\"DROID\")"},
      {S::failed, T::cancelled, T::cancelled, "DROID",
       "❌ 'Demo task' execution failed\nBranch: \"zq/demo\"\nExecutor: Some(\"DROID\")"},
      {S::killed, T::inprogress, T::inreview, "DROID", std::nullopt},
      {S::running, T::inprogress, T::inreview, "DROID", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(utils::json::enum_to_text(c.status)) + " " +
                 std::string(utils::json::enum_to_text(c.before)));
    // The notifier can be emptied between cases, whereas the nudge count keeps growing and is
    // therefore read before the call.
    notifier_->sent.clear();
    const auto nudged = nudges();
    // The case before has usually left the task in another status, so the starting point is
    // written afresh.
    ASSERT_TRUE(db::models::Task::update_status(pool(), task_, c.before));
    utils::block_on(host_->finalize_task(context_of(c.status, c.executor)));
    EXPECT_EQ(task().status, c.after);
    if (!c.message) {
      EXPECT_TRUE(notifier_->sent.empty());
      EXPECT_EQ(nudges(), nudged);
      continue;
    }
    // An assertion that stops the test, since the next lines index into the list.
    ASSERT_EQ(notifier_->sent.size(), 1u);
    EXPECT_EQ(notifier_->sent[0].first, "Task Complete: Demo task");
    EXPECT_EQ(notifier_->sent[0].second, *c.message);
    ASSERT_EQ(nudges(), nudged + 1);
    EXPECT_EQ(backend_.requests().back().method, "POST");
    EXPECT_EQ(backend_.requests().back().body, "");
  }
}

// A fixed language is used directly, while BROWSER defers to the detected locale; "en-US" shows
// that a locale with a region still finds its language.
TEST_F(Finalization, TheNotificationSpeaksTheUsersLanguage) {
  struct LanguageCase {
    config::UiLanguage language;
    std::optional<std::string> browser;
    std::string title, first_line;
  };
  const LanguageCase cases[] = {
      {config::UiLanguage::FR, std::nullopt, "Tâche terminée: Demo task", "✅ 'Demo task' Terminé avec succès"},
      {config::UiLanguage::BROWSER, "ja", "タスク完了: Demo task", "✅ 'Demo task' 正常に完了しました"},
      {config::UiLanguage::BROWSER, "en-US", "Task Complete: Demo task", "✅ 'Demo task' completed successfully"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Built anew for each case so that a locale from one does not carry over into the next.
    config::Config settings;
    settings.language = c.language;
    settings.detected_browser_locale = c.browser;
    host_->set_config(settings);
    notifier_->sent.clear();
    utils::block_on(host_->finalize_task(context_of(ExecutionProcessStatus::completed, "DROID")));
    ASSERT_EQ(notifier_->sent.size(), 1u);
    EXPECT_EQ(notifier_->sent[0].first, c.title);
    // The added newline makes the entire first line match, not just its beginning; the branch and
    // executor lines after it are left out.
    EXPECT_TRUE(notifier_->sent[0].second.starts_with(c.first_line + "\n")) << notifier_->sent[0].second;
  }
}

// Runs two attempts on one workspace. The agent exits with code 3, which gives a failed process,
// one notification and one nudge; the second run is stopped while it hangs, and the nudge count
// stays at 1.
TEST_F(Finalization, AnAttemptsLastRunFinalizesItAndAKilledOneStaysSilent) {
  // Gives the agent a successor that would appear as a second process if the chain went on after
  // the failure.
  set_script(0, "cleanup_script", "true");
  agent_plays({json{{"action", "exit"}, {"code", 3}}});
  // A failed agent finalizes at once: its clean-up does not run.
  ASSERT_TRUE(run_attempt());
  auto runs = processes();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].status, ExecutionProcessStatus::failed);
  EXPECT_EQ(task().status, TaskStatus::inreview);
  ASSERT_EQ(notifier_->sent.size(), 1u);
  EXPECT_NE(notifier_->sent[0].second.find("execution failed"), std::string::npos);

  EXPECT_EQ(nudges(), 1u);
  // Only the notifications start over, so the final nudge count still includes the one from the
  // failed run.
  notifier_->sent.clear();
  // Keeps the agent alive until try_stop reaches it; one that exited by itself would not end as
  // killed.
  agent_plays({json{{"action", "hang"}}});
  // The coroutine reaches its captures through the lambda object, a temporary that lasts until the
  // end of this statement. Since block_on waits for the result, the object outlives the coroutine;
  // keeping the awaitable for later would not.
  utils::block_on([&]() -> utils::awaitable<void> {
    auto starting = host_->start_workspace_post_create(workspace(), kFakeDroid);
    auto agent = co_await std::move(starting);
    EXPECT_TRUE(agent);
    auto stopping = host_->try_stop(workspace(), false);
    co_await std::move(stopping);
  }());
  runs = processes();
  EXPECT_EQ(runs.back().status, ExecutionProcessStatus::killed);
  EXPECT_EQ(task().status, TaskStatus::inreview);
  EXPECT_TRUE(notifier_->sent.empty());
  EXPECT_EQ(nudges(), 1u);
}

// Where the scheduler is reached when no backend address is set.
class SchedulerTrigger : public ::testing::Test {
 protected:
  // Declared before xdg_, which needs the path when it is built; members are destroyed in reverse,
  // so the variable goes before the directory.
  test::TempDir runtime_dir_;
  test::ScopedEnv xdg_{"XDG_RUNTIME_DIR", runtime_dir_.path().c_str()};
  // A null value leaves the variable unset, so settings of the machine running the tests do not
  // leak in.
  test::ScopedEnv url_{"ZELQO_BACKEND_URL", nullptr};
  test::ScopedEnv port_{"BACKEND_PORT", nullptr};
  test::ScopedEnv host_{"HOST", nullptr};
  // The backend is this machine: a proxy is never asked.
  test::ScopedEnv proxy_{"http_proxy",
                         ("http://127.0.0.1:" + std::to_string(test::FakeHttpServer::closed_port())).c_str()};
  // An inherited exclusion list could bypass the proxy and hide a client that does consult it.
  test::ScopedEnv no_proxy_{"no_proxy", nullptr};
  // Answers 404 on purpose: the test below counts the scheduler as triggered once the request
  // arrives, whatever the status.
  test::FakeHttpServer scheduler_{[](const test::FakeRequest&) { return test::FakeResponse{404, ""}; }};
};

TEST_F(SchedulerTrigger, FindsTheBackendFromTheEnvironmentOrThePortFile) {
  const std::string port = std::to_string(scheduler_.port());
  struct AddressCase {
    std::optional<std::string> backend_port, host;
    bool port_file;
    bool reached;
  };
  // The wildcard hosts are addresses to listen on, yet each must lead to the local server. Port
  // 70000 is above the limit of 65535 and "12ab" is no number, so both count as no port at all.
  const AddressCase cases[] = {
      {port, std::nullopt, false, true},
      {"+" + port, "0.0.0.0", false, true},
      {port, "::", false, true},
      {port, "[::]", false, true},
      // An unusable port falls back to the port file.
      {"70000", std::nullopt, true, true},
      {"12ab", std::nullopt, true, true},
      {"12ab", std::nullopt, false, false},
      {std::nullopt, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backend_port.value_or("unset") + " " + c.host.value_or("unset"));
    test::ScopedEnv backend_port("BACKEND_PORT", c.backend_port ? c.backend_port->c_str() : nullptr);
    test::ScopedEnv host("HOST", c.host ? c.host->c_str() : nullptr);
    // Without this, the "12ab" case that has no port file would find the one written by the case
    // before it.
    std::filesystem::remove(utils::port_file_path("zelqo"));
    if (c.port_file) {
      ASSERT_TRUE(utils::write_port_file("zelqo", scheduler_.port()));
    }
    const auto before = scheduler_.requests().size();
    // A new capture for each case keeps the counts at 0 or 1; a case expects exactly one of the
    // two messages.
    test::LogCapture logs;
    utils::block_on(trigger_task_scheduler());
    EXPECT_EQ(scheduler_.requests().size(), before + (c.reached ? 1 : 0));
    EXPECT_EQ(logs.count("trigger_task_scheduler: proactively triggered scheduler"), c.reached ? 1 : 0);
    EXPECT_EQ(logs.count("trigger_task_scheduler: unable to determine backend port"), c.reached ? 0 : 1);
  }
}

// The answer is held back for 12 seconds, two more than the limit, so the client has to give up
// first. The wait is real time, which makes this a slow test.
TEST_F(SchedulerTrigger, ASchedulerThatNeverAnswersIsGivenUpAfterTenSeconds) {
  test::FakeHttpServer silent([](const test::FakeRequest&) {
    return test::FakeResponse{200, "", "text/plain", std::chrono::milliseconds(12000)};
  });
  test::ScopedEnv url("ZELQO_BACKEND_URL", silent.base_url().c_str());
  test::LogCapture logs;
  utils::block_on(trigger_task_scheduler());
  EXPECT_EQ(logs.count("trigger_task_scheduler: failed to trigger scheduler: "), 1) << logs.text();
}

}  // namespace
}  // namespace zq::services::container::attempt_test
