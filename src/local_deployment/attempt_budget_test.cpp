// The deployment's own attempt wiring against token budgets: an earlier run's
// usage stored and priced by the deployment's entry steps puts the task over
// its policy's cost, and the next attempt is warned about and starts all the
// same.
#include <gtest/gtest.h>

#include "local_deployment/after_run_fixture.h"
#include "tests/support/log_capture.h"

namespace zq::local_deployment {
namespace {

using namespace test_support;

using AttemptBudget = AfterRunFixture;

TEST_F(AttemptBudget, ATaskOverItsPolicysCostIsWarnedAboutAndStartsAllTheSame) {
  const auto ws = attempt_workspace();
  const auto earlier = db::models::Session::create(pool(), "CLAUDE_CODE", utils::Uuid::new_v4(), ws.id);
  ASSERT_TRUE(earlier);
  const executors::ExecutorProfileId claude{executors::BaseCodingAgent::CLAUDE_CODE, std::nullopt, std::nullopt,
                                            std::nullopt};
  const auto reported = ExecutionProcess::create(
      pool(), utils::Uuid::new_v4(), earlier->id, ExecutionProcessRunReason::codingagent,
      executors::ExecutorAction(executors::CodingAgentInitialRequest{"p", claude, std::nullopt}), {});
  ASSERT_TRUE(reported);
  // A million tokens in and a hundred thousand out at the seeded claude-sonnet-4.5 price: $4.50.
  services::container::ExecutionContextCache context;
  utils::block_on(container_->hooks().entry_steps->handle(
      executors::logs::NormalizedEntry{std::nullopt, executors::logs::TokenUsageInfo{1'100'000, 200000, 1'000'000, 100'000},
                                       "", std::nullopt},
      reported->id, services::container::TokenRecordingHint{"claude-sonnet-4.5", "coding"}, context));

  test::LogCapture logs;
  auto started = test::on_test_runtime(container_->start_workspace_post_create(ws, droid()));
  ASSERT_TRUE(started) << started.error().to_string();
  // An explicitly chosen profile is standard work, whose policy allows $0.25.
  EXPECT_EQ(logs.count("Budget exceeded for task 'Greet': Task cost $4.5000 exceeds budget $0.25. "
                       "Proceeding with advisory warning."),
            1)
      << logs.text();
  EXPECT_EQ(started->run_reason, ExecutionProcessRunReason::codingagent);
  auto monitor = container_->exit_monitor_handles().get(started->id);
  ASSERT_TRUE(monitor);
  ASSERT_TRUE(utils::block_on(monitor->wait_for(30s))) << "the run did not end";
  EXPECT_EQ(row(started->id).status, ExecutionProcessStatus::completed);
}

}  // namespace
}  // namespace zq::local_deployment
