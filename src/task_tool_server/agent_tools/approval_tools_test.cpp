/*
 * Runs the approval tools by name against a fake local API and checks both sides: the request that
 * arrives and the text the agent gets back. A reply is registered for a method and path, the tool
 * is called, and then the recorded body or call is compared. Replies with wrong types, missing
 * members or an error show which fallback each tool uses. The form inside the answer to a question
 * is compared with what the form builder returns for the same input.
 */
#include <gtest/gtest.h>

#include "task_tool_server/agent_server.h"
#include "task_tool_server/agent_tools/a2ui_forms.h"
#include "task_tool_server/tools/fake_local_api.h"

namespace zq::task_tool_server {
namespace {

using namespace testing;

// Two servers share the fake API, one without an execution id and one with it, so both the null
// and the filled form of that key are seen.
TEST(ApprovalTools, RequestApprovalSendsEveryKeyAndFillsGaps) {
  FakeLocalApi api;
  const AgentServer without(api.base_url(), "as-1", std::nullopt);
  // The id is a number and the status is missing, so both fallbacks are used: "unknown" and
  // "pending".
  api.reply("POST /api/ai-agent/approvals", test::api_success(R"({"id":7,"editable_content":"x"})"));
  auto result = call_tool(without, "zelqo_request_approval", {{"action_type", "publish"}, {"action_summary", "Post"}});
  EXPECT_FALSE(result.is_error);
  // Compared unparsed, which also fixes the two-space indent and the order of the members.
  EXPECT_EQ(result.text,
            "{\n  \"approval_id\": \"unknown\",\n  \"status\": \"pending\",\n  \"message\": \"Approval request "
            "submitted. Poll zelqo_check_approval every 5 seconds to check status.\"\n}");
  // Optional parameters that were not given still appear, as null.
  EXPECT_EQ(api.body_of("POST /api/ai-agent/approvals"),
            R"({"assistant_id":"as-1","execution_id":null,"action_type":"publish","action_summary":"Post",)"
            R"("action_detail":null,"editable_content":null,"expires_at":null})");
  EXPECT_EQ(api.requests().back().header("Content-Type"), "application/json");

  const AgentServer with(api.base_url(), "as-1", "ex-9");
  api.reply("POST /api/ai-agent/approvals", test::api_success(R"({"id":"ap-1","status":"pending"})"));
  result = call_tool(with, "zelqo_request_approval",
                     {{"action_type", "send"},
                      {"action_summary", "Mail"},
                      {"action_detail", "to all"},
                      {"editable_content", "Hello"},
                      {"expires_at", "2026-01-01T00:00:00Z"}});
  EXPECT_EQ(Json::parse(result.text)["approval_id"], "ap-1");
  EXPECT_EQ(api.body_of("POST /api/ai-agent/approvals"),
            R"({"assistant_id":"as-1","execution_id":"ex-9","action_type":"send","action_summary":"Mail",)"
            R"("action_detail":"to all","editable_content":"Hello","expires_at":"2026-01-01T00:00:00Z"})");
}

// Both tools read the same approval but word it differently, so each reply is run through both.
TEST(ApprovalTools, CheckAndEditedContentReadOnlyStringMembers) {
  FakeLocalApi api;
  const AgentServer server(api.base_url(), "as-1", std::nullopt);
  // `data` is what the API holds for the approval; `check` and `edited` are the compact answers
  // expected from the two tools.
  struct Case {
    const char* data;
    const char* check;
    const char* edited;
  };
  // In turn: no content at all; null content beside a draft; wrong types, where status 5 becomes
  // "unknown" and an object as original content becomes null, while an empty edited text still
  // sets has_edits; and data that is no object, which gives fallbacks instead of an error.
  const Case cases[] = {
      {R"({"status":"approved"})", R"({"approval_id":"ap-1","status":"approved","edited_content":null})",
       R"({"approval_id":"ap-1","has_edits":false,"edited_content":null,"original_content":null})"},
      {R"({"status":"pending","edited_content":null,"editable_content":"draft"})",
       R"({"approval_id":"ap-1","status":"pending","edited_content":null})",
       R"({"approval_id":"ap-1","has_edits":false,"edited_content":null,"original_content":"draft"})"},
      {R"({"status":5,"edited_content":"","editable_content":{"a":1}})",
       R"({"approval_id":"ap-1","status":"unknown","edited_content":""})",
       R"({"approval_id":"ap-1","has_edits":true,"edited_content":"","original_content":null})"},
      {R"(["not","an","object"])", R"({"approval_id":"ap-1","status":"unknown","edited_content":null})",
       R"({"approval_id":"ap-1","has_edits":false,"edited_content":null,"original_content":null})"},
  };
  for (const auto& c : cases) {
    // Registered once per row and used by both calls below.
    api.reply("GET /api/ai-agent/approvals/ap-1", test::api_success(c.data));
    EXPECT_EQ(compact_text(call_tool(server, "zelqo_check_approval", {{"approval_id", "ap-1"}})), c.check)
        << c.data;
    EXPECT_EQ(compact_text(call_tool(server, "zelqo_get_edited_content", {{"approval_id", "ap-1"}})),
              c.edited)
        << c.data;
  }

  // An id that would climb or add a query stays one segment, and no approval has it.
  api.reply("GET /api/ai-agent/approvals/%2E%2E%2Fx%3Fy", test::api_success("null"));
  // The reply's data is null, which counts as missing, so both tools fail here rather than answer
  // "unknown" as they do for data of an odd shape.
  for (const char* tool : {"zelqo_check_approval", "zelqo_get_edited_content"}) {
    auto result = call_tool(server, tool, {{"approval_id", "../x?y"}});
    // The recorded path is still encoded, which proves that the id went out as a single segment.
    EXPECT_EQ(api.calls().back(), "GET /api/ai-agent/approvals/%2E%2E%2Fx%3Fy");
    EXPECT_TRUE(result.is_error);
    EXPECT_EQ(result.text, error_text("Zelqo API response missing data field")) << tool;
  }
}

TEST(ApprovalTools, AskUserFilesAQuestionAndReturnsTheForm) {
  FakeLocalApi api;
  const AgentServer server(api.base_url(), "as-1", std::nullopt);
  api.reply("POST /api/ai-agent/approvals", test::api_success(R"({"id":"ap-2","status":"pending"})"));
  // Gives neither input type nor options, so this round covers the tool's default.
  const Json plain{{"question", "Which one?"}};
  Json with_form = plain;
  with_form["input_type"] = "text";
  with_form["options"] = {"a", "b"};
  with_form["placeholder"] = "…";
  // The same expectations hold for both rounds; just the form differs.
  for (const Json& arguments : {plain, with_form}) {
    auto result = call_tool(server, "zelqo_ask_user", arguments);
    ASSERT_FALSE(result.is_error) << result.text;
    // Input type, options and placeholder shape the form but are not filed, so the body is the
    // same in both rounds.
    EXPECT_EQ(api.body_of("POST /api/ai-agent/approvals"),
              R"({"assistant_id":"as-1","execution_id":null,"action_type":"user_question",)"
              R"("action_summary":"Which one?"})");
    const Json shown = Json::parse(result.text);
    EXPECT_EQ(shown["success"], true);
    EXPECT_EQ(shown["approval_id"], "ap-2");
    EXPECT_EQ(shown["a2ui"], true);
    EXPECT_EQ(shown["message"],
              "Question displayed to user. Poll zelqo_check_approval every 5 seconds until status is 'approved', "
              "then read edited_content for the user's answer.");
    // Repeats the tool's own default; if that changes, this has to follow.
    const auto input_type = arguments.value("input_type", std::string("choice"));
    const std::optional<std::string> placeholder =
        arguments.contains("placeholder") ? std::optional<std::string>("…") : std::nullopt;
    const std::optional<std::vector<std::string>> options =
        arguments.contains("options") ? std::optional<std::vector<std::string>>({"a", "b"}) : std::nullopt;
    // Checks that the arguments and the new approval's id reach the builder; the wording of the
    // form is tested with the builder itself.
    EXPECT_EQ(shown["messages"], build_ask_user_form("Which one?", input_type, options, placeholder, "ap-2").get());
  }

  // No string id: the form carries "unknown" too. A failed filing builds no form.
  api.reply("POST /api/ai-agent/approvals", test::api_success(R"({"id":12})"));
  const Json unknown = Json::parse(call_tool(server, "zelqo_ask_user", plain).text);
  EXPECT_EQ(unknown["approval_id"], "unknown");
  // Component 3 is the submit button and its first context entry holds the approval id. The extra
  // parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(unknown["messages"][1]["surfaceUpdate"]["components"][3]["component"]["Button"]["action"]["context"][0],
            (Json{{"key", "approvalId"}, {"value", {{"literalString", "unknown"}}}}));
  // After a refused filing the whole answer is the error text, with no form and no approval id.
  api.reply("POST /api/ai-agent/approvals", test::api_failure("Assistant not found"));
  EXPECT_EQ(call_tool(server, "zelqo_ask_user", plain).text,
            error_text("Zelqo API returned error", "Assistant not found"));
}

}  // namespace
}  // namespace zq::task_tool_server
