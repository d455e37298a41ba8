/*
 * Follows runs through the database: created as running, closed by `finish`, and read back through
 * the assistant's list. It also covers the order and limit of that list, and the values that the
 * table refuses. The runs belong to assistants made by the shared fixture, since a run for an
 * unknown assistant is rejected.
 */
#include "db/models/ai_assistant_execution.h"

#include <gtest/gtest.h>

#include "db/models/ai_agent_model_test_support.h"

namespace zq::db::models::testing {
namespace {

using AiAssistantExecutionTest = AiAgentModelTest;

TEST_F(AiAssistantExecutionTest, ARunIsBornRunningAndIsClosedByFinish) {
  const std::string a = assistant();
  auto run = AiAssistantExecution::create(
      pool(), CreateExecution{.assistant_id = a, .trigger_type = "scheduled", .cron_job_id = "job", .prompt_used = "p"});
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_EQ(run->status, "running");
  EXPECT_EQ(run->trigger_type, "scheduled");
  EXPECT_EQ(run->cron_job_id, "job");
  EXPECT_EQ(run->prompt_used, "p");
  // This must hold before going on, as the start time is compared again after the run is closed.
  ASSERT_TRUE(run->started_at);
  EXPECT_FALSE(run->finished_at);
  EXPECT_FALSE(run->tokens_used);

  ASSERT_TRUE(AiAssistantExecution::update_status(pool(), run->id, "running"));
  ASSERT_TRUE(AiAssistantExecution::finish(pool(), run->id, "completed", "{\"ok\":1}", std::nullopt, 42, "t1,t2"));
  // The assistant has just this one run, so the first entry is the row that was closed.
  const auto done = AiAssistantExecution::find_by_assistant(pool(), a, 10)->at(0);
  EXPECT_EQ(done.status, "completed");
  EXPECT_EQ(done.result_json, "{\"ok\":1}");
  EXPECT_FALSE(done.error_message);
  EXPECT_EQ(done.tokens_used, 42);
  EXPECT_EQ(done.tools_called, "t1,t2");
  EXPECT_TRUE(done.finished_at);
  // Closing a run must not move its start time.
  EXPECT_EQ(done.started_at, run->started_at);
  // An unknown id changes nothing and is no error.
  EXPECT_TRUE(AiAssistantExecution::finish(pool(), "no-such-run", "failed", std::nullopt, "e", std::nullopt,
                                           std::nullopt));
}

TEST_F(AiAssistantExecutionTest, TheListHoldsTheNewestRunsUpToItsLimit) {
  const std::string a = assistant();
  std::vector<std::string> made;
  // Inserts this quick can share a millisecond, so the creation times alone may not settle the
  // order checked below.
  for (int i = 0; i < 150; ++i)
    made.push_back(AiAssistantExecution::create(pool(), CreateExecution{.assistant_id = a, .trigger_type = "manual"})->id);
  auto listed = AiAssistantExecution::find_by_assistant(pool(), a, 100);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 100u);
  // Newest first means reverse order of creation: entry 0 is made[149] and entry 99 is made[50],
  // so the 50 oldest runs are cut off by the limit.
  for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ((*listed)[i].id, made[149 - i]) << i;
  EXPECT_TRUE(AiAssistantExecution::find_by_assistant(pool(), "nobody", 100)->empty());
}

TEST_F(AiAssistantExecutionTest, TheChecksAndTheReferenceRefuseARun) {
  const std::string a = assistant();
  // "cron" is not one of the accepted trigger types; in the next call the type is valid and the
  // unknown assistant is the reason for refusal.
  EXPECT_FALSE(AiAssistantExecution::create(pool(), CreateExecution{.assistant_id = a, .trigger_type = "cron"}));
  EXPECT_FALSE(AiAssistantExecution::create(pool(), CreateExecution{.assistant_id = "nobody", .trigger_type = "chat"}));
  auto run = AiAssistantExecution::create(pool(), CreateExecution{.assistant_id = a, .trigger_type = "chat"});
  ASSERT_TRUE(run);
  EXPECT_FALSE(AiAssistantExecution::update_status(pool(), run->id, "done"));
  // A count of one shows that neither refused insert left a row, and the status below shows that
  // the refused update changed nothing.
  EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM ai_assistant_executions"), 1);
  EXPECT_EQ(one<std::string>("SELECT status FROM ai_assistant_executions"), "running");
}

}  // namespace
}  // namespace zq::db::models::testing
