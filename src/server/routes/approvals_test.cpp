/*
 * Runs a decision on an agent's tool use through the HTTP route and checks where it surfaces: the
 * reply, the waiter, the tool entry on the log socket and the task's status. The fixture starts a
 * run and puts one tool use in its conversation; ask() registers an approval for it and answer()
 * posts the decision. Refused answers must leave the approval open, while a second answer or one
 * after a cancel is a conflict. The last test needs no server and pins the debug texts of statuses
 * and errors.
 */
#include "server/routes/approvals.h"

#include "executors/logs/patch.h"
#include "server/routes/process_routes_fixture.h"
#include "services/attempts/approvals/approvals.h"
#include "utils/values/approvals.h"

#include <gtest/gtest.h>

namespace zq::server::routes::testing {
namespace {

using Json = nlohmann::json;
using utils::ApprovalStatus;
namespace logs = executors::logs;

class ApprovalRoutes : public ProcessRoutesTest {
 protected:
  // A running script whose conversation holds a Bash tool use for call "t1".
  void SetUp() override {
    // The long sleep keeps the process running while the test asks and answers.
    run_ = running_script("sleep 60");
    logs::NormalizedEntry entry;
    entry.entry_type = logs::entry_type::ToolUse{"Bash", logs::action::Other{"rm -rf build"}, logs::tool_status::Created{}};
    entry.content = "rm -rf build";
    // The id "t1" is the one ask() puts in its request; it links the approval to this entry, whose
    // status then changes on the socket.
    entry.metadata = utils::json::Value(nlohmann::ordered_json{{"tool_call_id", "t1"}});
    // Index 0 matters: next_tool_status() looks for patches at "/entries/0" and would skip this
    // entry at another index.
    run_.store->push(utils::LogMsg{logs::ConversationPatch::add_normalized_entry(0, std::move(entry))});
  }

  std::pair<utils::ApprovalRequest, services::approvals::ApprovalWaiter> ask() {
    auto request = utils::ApprovalRequest::from_create(
        {"Bash", "t1", std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json{{"command", "rm"}})},
        run_.process_id);
    auto created = on_runtime(state_->approvals->create_with_waiter(std::move(request)));
    EXPECT_TRUE(created) << created.error().to_string();
    return std::move(*created);
  }
  // Without a process the answer names the fixture's own run; passing one lets a test send an
  // answer for the wrong run.
  test::HttpReply answer(const std::string& id, Json status, std::optional<utils::Uuid> process = std::nullopt) {
    return send("POST", "/api/approvals/" + id + "/respond",
                Json{{"execution_process_id", process.value_or(run_.process_id).to_string()}, {"status", status}});
  }
  bool still_pending() {
    // The lookup returns the subset of the given processes that have a pending approval, so asking
    // for one id and testing for it gives a yes or no.
    return state_->approvals->get_pending_execution_process_ids({run_.process_id}).contains(run_.process_id);
  }
  std::string task_status() {
    return *db::fetch_one<std::string>(state_->db.pool(), "SELECT status FROM tasks WHERE id = ?", run_.task_id);
  }
  // The tool status the next patch of the entry on the socket shows.
  Json next_tool_status(test::WsClient& ws) {
    // Frames about other paths are skipped until entry 0 changes. Empty text from the socket ends
    // the loop with a null Json, so the caller's comparison fails instead of looping on.
    for (;;) {
      auto text = next_text(ws);
      if (text.empty()) return Json();
      auto op = frame_json(text)["JsonPatch"][0];
      if (op["path"] == "/entries/0") return op["value"]["content"]["entry_type"]["status"];
    }
  }

  Run run_;
};

TEST_F(ApprovalRoutes, ApprovalWakesTheAgentShowsOnTheConversationAndResumesTheTask) {
  // Starting from "inreview" makes the later "inprogress" visible as an effect of the approval.
  sql("UPDATE tasks SET status = 'inreview' WHERE id = ?", run_.task_id);
  auto ws = connect("/api/execution-processes/" + run_.process_id.to_string() + "/normalized-logs/ws");
  ASSERT_TRUE(ws);
  // Reading the first state before ask() keeps the frames in step: each later read then returns
  // the change made just before it.
  EXPECT_EQ(next_tool_status(*ws)["status"], "created");
  auto [request, waiter] = ask();
  EXPECT_EQ(next_tool_status(*ws)["status"], "pending_approval");

  auto reply = answer(request.id, {{"status", "approved"}});
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, R"({"success":true,"data":{"status":"approved"},"error_data":null,"message":null})");
  EXPECT_EQ(on_runtime(waiter.wait()).kind, ApprovalStatus::Kind::approved);
  // An approved tool goes back to "created", the status it had before the approval was asked.
  EXPECT_EQ(next_tool_status(*ws)["status"], "created");
  EXPECT_EQ(task_status(), "inprogress");

  auto again = answer(request.id, {{"status", "approved"}});
  EXPECT_EQ(again.status, 409u);
  EXPECT_EQ(json(again)["message"], "approval request already completed");
}

TEST_F(ApprovalRoutes, AnApprovalCancelledWithItsRunIsAConflict) {
  auto [request, waiter] = ask();
  state_->approvals->cancel(request.id);  // as the run's end does
  auto late = answer(request.id, {{"status", "approved"}});
  EXPECT_EQ(late.status, 409u);
  EXPECT_EQ(json(late)["success"], false);
  // A cancel records no decision, so the wait ends with timed_out rather than hanging.
  EXPECT_EQ(on_runtime(waiter.wait()).kind, ApprovalStatus::Kind::timed_out) << "the waiter was closed";
}

TEST_F(ApprovalRoutes, RefusedAnswersLeaveTheApprovalPending) {
  auto [request, waiter] = ask();
  // Each case changes one thing in an otherwise valid answer, and all run against the same
  // approval, which has to survive them in turn.
  struct Case {
    std::string name, id;
    Json status;
    std::optional<utils::Uuid> process;
    unsigned reply_status;
    std::string message;
  } cases[] = {
      {"an id never registered", utils::Uuid::new_v4().to_string(), {{"status", "approved"}}, std::nullopt, 404,
       "approval request not found"},
      {"an answer naming another process", request.id, {{"status", "approved"}}, utils::Uuid::new_v4(), 404,
       "approval request not found"},
      {"pending is no decision", request.id, {{"status", "pending"}}, std::nullopt, 400, "Invalid approval status"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = answer(c.id, c.status, c.process);
    EXPECT_EQ(reply.status, c.reply_status);
    EXPECT_EQ(json(reply)["success"], false);
    EXPECT_EQ(json(reply)["message"], c.message);
    EXPECT_TRUE(still_pending());
  }
  auto unreadable = send("POST", "/api/approvals/" + request.id + "/respond", Json{{"status", {{"status", "approved"}}}});
  EXPECT_EQ(unreadable.status, 422u) << "the process id is required even though the route does not use it";
  // "maybe" is no known status and fails while the body is read, giving 422; "pending" above can
  // be read but is refused as a decision, giving 400.
  EXPECT_EQ(answer(request.id, {{"status", "maybe"}}).status, 422u);
  EXPECT_TRUE(still_pending());

  // A valid answer after the refusals shows that none of them used up the approval or woke the
  // waiter.
  auto denied = answer(request.id, {{"status", "denied"}, {"reason", "too risky"}});
  EXPECT_EQ(json(denied)["data"], (Json{{"status", "denied"}, {"reason", "too risky"}}));
  EXPECT_EQ(on_runtime(waiter.wait()), ApprovalStatus::denied("too risky"));

  // The first approval is settled by now, so a denial without a reason needs a fresh one.
  auto [second, second_waiter] = ask();
  auto without_reason = answer(second.id, {{"status", "denied"}});
  EXPECT_EQ(json(without_reason)["data"], (Json{{"status", "denied"}, {"reason", nullptr}}));
  EXPECT_EQ(on_runtime(second_waiter.wait()), ApprovalStatus::denied(std::nullopt));
}

TEST(ApprovalTexts, DecisionsAndFailuresReadAsTheirVariants) {
  using services::approvals::ApprovalError;
  EXPECT_EQ(approvals::status_debug_text({ApprovalStatus::Kind::approved, std::nullopt}), "Approved");
  EXPECT_EQ(approvals::status_debug_text({ApprovalStatus::Kind::timed_out, std::nullopt}), "TimedOut");
  // The quotes inside the reason come out escaped by a backslash, while a missing reason reads
  // None without quotes.
  EXPECT_EQ(approvals::status_debug_text(ApprovalStatus::denied("no \"way\"")), R"(Denied { reason: Some("no \"way\"") })");
  EXPECT_EQ(approvals::status_debug_text(ApprovalStatus::denied(std::nullopt)), "Denied { reason: None }");
  EXPECT_EQ(approvals::error_debug_text(ApprovalError::AlreadyCompleted{}), "AlreadyCompleted");
  EXPECT_EQ(approvals::error_debug_text(ApprovalError::Other{"Invalid approval status"}),
            R"(Custom("Invalid approval status"))");
}

}  // namespace
}  // namespace zq::server::routes::testing
