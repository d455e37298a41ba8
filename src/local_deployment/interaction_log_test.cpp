// An attempt's events reach the interaction log through the deployment's
// writer: the session's start, the conversation's messages and the run's end.
#include <gtest/gtest.h>

#include <algorithm>

#include "local_deployment/after_run_fixture.h"
#include "services/attempts/container/conversation_side_effects.h"
#include "services/knowledge/hot_zones/hot_zone_tracker.h"
#include "services/usage/token_usage/stored_token_usage.h"

namespace zq::local_deployment {
namespace {

using namespace test_support;

class InteractionLog : public AfterRunFixture {
 protected:
  InteractionLog() {
    make_service([this](LocalContainerService::Inputs& inputs) {
      after_run_inputs(inputs);
      const auto writer = deployment_->ai_log_writer();
      inputs.hooks.ai_log_writer = writer;
      inputs.hooks.entry_steps = std::make_shared<services::container::ConversationSideEffects>(
          inputs.db.pool(), services::container::ConversationSideEffectsServices{
                                std::make_shared<services::token_usage::StoredTokenUsage>(), std::make_shared<services::hot_zones::HotZoneTracker>(), writer,
                                emitted_});
    });
  }

  // "category/type" of the stored events, in insert order.
  std::vector<std::string> events() {
    auto rows = db::fetch_all<std::string>(
        pool(), "SELECT event_category || '/' || event_type FROM ai_interaction_logs ORDER BY rowid");
    EXPECT_TRUE(rows);
    return rows.value_or(std::vector<std::string>{});
  }
};

TEST_F(InteractionLog, AnAttemptLeavesItsStartMessagesAndEnd) {
  const auto ws = repo_workspace({"app"});
  agent_plays("FAKE", {says("all done")});
  auto started = boost::asio::co_spawn(test::test_runtime().executor(),
                                       runs_->start_workspace_post_create(ws, droid()), boost::asio::use_future)
                     .get();
  ASSERT_TRUE(started) << started.error().to_string();
  settle(started->session_id);
  // The run's end is flushed at once; the timer writes the rest.
  ASSERT_TRUE(eventually([&] {
    const auto stored = events();
    return std::ranges::find(stored, "hook/agent_end") != stored.end() &&
           std::ranges::find(stored, "message/message_sent") != stored.end();
  })) << testing::PrintToString(events());
  const auto stored = events();
  EXPECT_EQ(stored.front(), "session/session_start");
  auto end = db::fetch_one<std::tuple<std::string, std::string, std::string>>(
      pool(), "SELECT status, direction, task_id FROM ai_interaction_logs WHERE event_type = 'agent_end'");
  // The session's start names its session; the run's records name the run.
  EXPECT_TRUE(*db::fetch_one<bool>(pool(), "SELECT count(*) = 1 FROM ai_interaction_logs WHERE session_id = ?"
                                           " AND event_type = 'session_start'", started->session_id.to_string()));
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, std::make_tuple(std::string("ok"), std::string("internal"), task_id_.to_string()));
}

}  // namespace
}  // namespace zq::local_deployment
