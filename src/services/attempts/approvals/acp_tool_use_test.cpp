#include <gtest/gtest.h>

#include "executors/agents/acp/normalizer.h"
#include "executors/logs/entry_index.h"
#include "executors/logs/patch.h"
#include "services/attempts/approvals/approvals.h"
#include "utils/async/msg_store.h"

namespace zq::services::approvals {
namespace {

namespace logs = executors::logs;
using executors::agents::acp::AcpLogNormalizer;

// The registry finds the entry of a tool call the ACP normalizer wrote while
// the call waits, by the id the permission handler will give it.
TEST(AcpToolUse, RegistryPairsAPendingCallWithItsEntry) {
  auto store = utils::MsgStore::create();
  AcpLogNormalizer normalizer("/work/repo", logs::EntryIndexProvider());
  normalizer.handle_line(R"({"Message":{"type":"text","text":"Running it."}})", *store);
  normalizer.handle_line(
      R"({"ToolCall":{"toolCallId":"run_shell_command-1","title":"ls","kind":"execute","status":"pending"}})", *store);

  auto found = find_matching_tool_use(*store, "run_shell_command-1");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first, 1u);
  EXPECT_EQ(found->second.content, "ls");
  EXPECT_FALSE(find_matching_tool_use(*store, "run_shell_command"));

  normalizer.handle_line(
      R"({"RequestPermission":{"sessionId":"s","toolCall":{"toolCallId":"run_shell_command-1","title":"ls -la","status":"in_progress"},"options":[]}})",
      *store);
  found = find_matching_tool_use(*store, "run_shell_command-1");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first, 1u);
  EXPECT_EQ(found->second.content, "ls -la");

  // A call that finished is no longer awaiting approval in its newest form.
  normalizer.handle_line(R"({"ToolUpdate":{"toolCallId":"run_shell_command-1","status":"completed"}})", *store);
  const auto newest = logs::extract_normalized_entry_from_patch(*store->get_history().back().as<utils::LogMsg::JsonPatch>());
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->first, 1u);
  EXPECT_EQ(std::get<logs::entry_type::ToolUse>(newest->second.entry_type).status,
            logs::ToolStatus(logs::tool_status::Success{}));
}

}  // namespace
}  // namespace zq::services::approvals
