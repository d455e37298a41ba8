/*
 * Checks that the no-op approval service approves a call whatever the state of its token, and pins
 * the JSON form of the metadata that ties an approval to its log entry.
 */
#include "executors/approvals/executor_approval_service.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "executors/approvals/tool_call_metadata.h"
#include "utils/async/runtime.h"
#include "utils/json/record.h"

namespace zq::executors {
namespace {

TEST(NoopExecutorApprovalService, ApprovesEverythingEvenWhenAlreadyCancelled) {
  auto service = std::make_shared<NoopExecutorApprovalService>();
  utils::CancellationToken cancelled;
  cancelled.cancel();
  // The loop works on copies, so the second round relies on a copied token still being cancelled.
  for (const auto& token : {utils::CancellationToken(), cancelled}) {
    auto answer = utils::block_on(service->request_tool_approval(
        "Bash", nlohmann::ordered_json{{"command", "rm -rf build"}}, "call-1", token));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, utils::ApprovalStatus::Kind::approved);
  }
}

TEST(ToolCallMetadata, JsonForm) {
  EXPECT_EQ(utils::json::to_json(ToolCallMetadata{"toolu_1"}), R"({"tool_call_id":"toolu_1"})");
  // Unknown keys are skipped, while the missing id below is an error that names the field.
  EXPECT_EQ(utils::json::from_json<ToolCallMetadata>(R"({"tool_call_id":"a","other":1})"), ToolCallMetadata{"a"});
  auto empty = utils::json::from_json<ToolCallMetadata>("{}");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "missing field `tool_call_id`");
}

}  // namespace
}  // namespace zq::executors
