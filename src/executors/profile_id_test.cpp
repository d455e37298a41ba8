#include "executors/profile_id.h"

#include <gtest/gtest.h>

#include "utils/json/record.h"

namespace zq::executors {
namespace {

using utils::json::from_json;
using utils::json::to_json;

TEST(ExecutorProfileId, WritesOnlyTheKeysThatAreSet) {
  EXPECT_EQ(to_json(ExecutorProfileId::for_agent(BaseCodingAgent::CODEX)), R"({"executor":"CODEX"})");
  ExecutorProfileId full{BaseCodingAgent::CURSOR_AGENT, "FAST", UnifiedAgentMode::PLAN, "gpt"};
  EXPECT_EQ(to_json(full), R"({"executor":"CURSOR_AGENT","variant":"FAST","mode":"PLAN","model_id":"gpt"})");
  EXPECT_EQ(from_json<ExecutorProfileId>(to_json(full)), full);
}

TEST(ExecutorProfileId, ReadsOptionalKeysAsAbsentAndRequiresTheAgent) {
  auto p = from_json<ExecutorProfileId>(R"({"executor":"AMP","variant":null,"other":1})");
  ASSERT_TRUE(p) << p.error().to_string();
  EXPECT_EQ(*p, ExecutorProfileId::for_agent(BaseCodingAgent::AMP));
  EXPECT_EQ(from_json<ExecutorProfileId>(R"({"variant":"X"})").error().message, "missing field `executor`");
  EXPECT_FALSE(from_json<ExecutorProfileId>(R"({"executor":"claude_code"})"));
  EXPECT_FALSE(from_json<ExecutorProfileId>(R"({"executor":"AMP","mode":"plan"})"));
}

}  // namespace
}  // namespace zq::executors
