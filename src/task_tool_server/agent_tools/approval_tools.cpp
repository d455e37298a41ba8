// Approvals and questions: an action filed for the user's approval, its
// outcome read back, and a question put to the user as a form whose answer
// comes back as the approval's edited content.
#include "task_tool_server/agent_results.h"
#include "task_tool_server/agent_server.h"
#include "task_tool_server/agent_tools/a2ui_forms.h"
#include "utils/text/percent_encoding.h"

namespace zq::task_tool_server {

namespace {

// POST here files an approval; approval_path() adds the id to read one back.
constexpr std::string_view kApprovalsPath = "/api/ai-agent/approvals";

// Every key is sent; what is not given goes as null.
struct ApprovalToolsRequestBody {
  std::string assistant_id;
  OptionalText execution_id;
  std::string action_type;
  std::string action_summary;
  OptionalText action_detail;
  OptionalText editable_content;
  OptionalText expires_at;
};
// Listed in the order of declaration, which is also the key order of the body that the tests
// compare as text.
BOOST_DESCRIBE_STRUCT(ApprovalToolsRequestBody, (),
                      (assistant_id, execution_id, action_type, action_summary, action_detail, editable_content,
                       expires_at))

struct ApprovalToolsQuestionBody {
  // A question is filed with these four keys alone; unlike a request for approval, it sends no
  // null for detail, content or expiry.
  std::string assistant_id;
  OptionalText execution_id;
  std::string action_type;
  std::string action_summary;
};
BOOST_DESCRIBE_STRUCT(ApprovalToolsQuestionBody, (), (assistant_id, execution_id, action_type, action_summary))

std::string approval_path(std::string_view approval_id) {
  // Encoding keeps the id within one path segment: "../x?y" becomes "%2E%2E%2Fx%3Fy" and can
  // neither climb the path nor start a query.
  return std::string(kApprovalsPath) + "/" + utils::encode_path_segment(approval_id);
}

}  // namespace

awaitable<mcp::CallOutcome> AgentServer::request_approval(RequestApprovalParams params) const {
  // Filled by position, so the order must follow the struct; most members are text, and two
  // swapped ones could still compile. The server's own ids are copied because later calls need
  // them, while the parameters are moved.
  ApprovalToolsRequestBody body{assistant_id_,
                                execution_id_,
                                std::move(params.action_type),
                                std::move(params.action_summary),
                                std::move(params.action_detail),
                                std::move(params.editable_content),
                                std::move(params.expires_at)};
  auto op = send_request<utils::json::Value>(api_request("POST", kApprovalsPath, utils::json::to_json(body)));
  auto approval = co_await std::move(op);
  if (!approval) co_return std::move(approval.error());
  // text_member yields a value for strings alone, so a reply of {"id":7} gives the id "unknown"
  // and, with no status, "pending".
  co_return success(RequestApprovalResult{
      text_member(*approval, "id").value_or("unknown"), text_member(*approval, "status").value_or("pending"),
      "Approval request submitted. Poll zelqo_check_approval every 5 seconds to check status."});
}

awaitable<mcp::CallOutcome> AgentServer::check_approval(CheckApprovalParams params) const {
  auto op = send_request<utils::json::Value>(api_request("GET", approval_path(params.approval_id)));
  auto approval = co_await std::move(op);
  if (!approval) co_return std::move(approval.error());
  // The id shown is the caller's own, not one read from the reply, and it is moved only now that
  // the path has been built. An unreadable status becomes "unknown" here, not "pending" as after
  // filing.
  co_return success(CheckApprovalResult{std::move(params.approval_id),
                                        text_member(*approval, "status").value_or("unknown"),
                                        text_member(*approval, "edited_content")});
}

awaitable<mcp::CallOutcome> AgentServer::get_edited_content(GetEditedContentParams params) const {
  auto op = send_request<utils::json::Value>(api_request("GET", approval_path(params.approval_id)));
  auto approval = co_await std::move(op);
  if (!approval) co_return std::move(approval.error());
  auto edited = text_member(*approval, "edited_content");
  // Tells whether a string is there, not whether it differs from the original: "" counts as an
  // edit, null or a missing member does not.
  const bool has_edits = edited.has_value();
  co_return success(GetEditedContentResult{std::move(params.approval_id), has_edits, std::move(edited),
                                           text_member(*approval, "editable_content")});
}

awaitable<mcp::CallOutcome> AgentServer::ask_user(AskUserParams params) const {
  // The question is copied, not moved, because the form below shows it again.
  ApprovalToolsQuestionBody body{assistant_id_, execution_id_, "user_question", params.question};
  auto op = send_request<utils::json::Value>(api_request("POST", kApprovalsPath, utils::json::to_json(body)));
  auto approval = co_await std::move(op);
  if (!approval) co_return std::move(approval.error());
  // Filing has to come before the form, whose submit button carries this id; the answer could not
  // be tied to the approval otherwise.
  std::string approval_id = text_member(*approval, "id").value_or("unknown");
  // With no input type the user gets a choice, even when no options were given; the list is then
  // empty.
  auto form = build_ask_user_form(params.question, params.input_type.value_or("choice"), params.options,
                                  params.placeholder, approval_id);
  co_return success(AskUserResult{true, std::move(approval_id), true, std::move(form),
                                  "Question displayed to user. Poll zelqo_check_approval every 5 seconds until "
                                  "status is 'approved', then read edited_content for the user's answer."});
}

}  // namespace zq::task_tool_server
