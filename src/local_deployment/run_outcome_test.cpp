#include "local_deployment/run_outcome.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace zq::local_deployment {
namespace {

using db::models::ExecutionProcessStatus;

TEST(RunOutcome, WaitStatusesMapToStatusAndExitCode) {
  struct Case {
    utils::ExitStatus exit;
    RunOutcome outcome;
  };
  for (const auto& c : std::vector<Case>{
           {{0, std::nullopt}, {ExecutionProcessStatus::completed, 0, std::nullopt}},
           {{3, std::nullopt}, {ExecutionProcessStatus::failed, 3, std::nullopt}},
           {{255, std::nullopt}, {ExecutionProcessStatus::failed, 255, std::nullopt}},
           {{std::nullopt, SIGKILL}, {ExecutionProcessStatus::failed, -1, std::nullopt}},
           {{std::nullopt, SIGTERM}, {ExecutionProcessStatus::failed, -1, std::nullopt}},
       }) {
    const auto raw = wait_status_of(c.exit);
    ASSERT_TRUE(raw);
    EXPECT_EQ(outcome_from_wait_status(*raw), c.outcome) << *raw;
  }
  EXPECT_EQ(wait_status_of(utils::ExitStatus{}), std::nullopt) << "an exit reaped elsewhere has no status";
  EXPECT_TRUE(outcome_from_wait_status(0).success());
  EXPECT_FALSE(outcome_from_wait_status(256).success());
}

TEST(RunOutcome, AnExecutorReportIsSuccessOrExitCodeOne) {
  EXPECT_EQ(wait_status_of(executors::ExecutorExitResult::Success), 0);
  EXPECT_EQ(wait_status_of(executors::ExecutorExitResult::Failure), 256);
  EXPECT_EQ(wait_status_of(std::optional<executors::ExecutorExitResult>()), 256)
      << "a channel closed without a report is a failure";
  EXPECT_EQ(outcome_from_wait_status(256), (RunOutcome{ExecutionProcessStatus::failed, 1, std::nullopt}));
}

}  // namespace
}  // namespace zq::local_deployment
