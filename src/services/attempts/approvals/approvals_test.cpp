/*
 * Drives the approval registry through its public calls and checks each end from several sides:
 * what the waiter resolves to, what the call's entry shows in the live store, which status the
 * task row has and which executions still count as pending. The registry's coroutines run on the
 * shared test runtime while the test thread blocks for their result, so a time-out watcher goes on
 * running between two calls. Most tests ask for call "t1", whose entry the fixture has already put
 * at index 0; the others push an entry of their own or ask for a call or an execution that has
 * none.
 */
#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "services/attempts/approvals/approvals.h"
#include "services/attempts/approvals/approvals_test_fixture.h"
#include "tests/support/log_capture.h"

namespace zq::services::approvals {
namespace {

using namespace std::chrono_literals;
using db::models::TaskStatus;
using testing::tool_use_entry;
using utils::ApprovalResponse;
using utils::ApprovalStatus;
namespace logs = executors::logs;
namespace ts = executors::logs::tool_status;

const ApprovalStatus kApproved{ApprovalStatus::Kind::approved, std::nullopt};
// Also what a waiter yields when its channel closes without an answer, so cancelled and
// unregistered requests are compared with it as well as expired ones.
const ApprovalStatus kTimedOut{ApprovalStatus::Kind::timed_out, std::nullopt};

class ApprovalRegistry : public testing::ApprovalsTest {
 protected:
  // Blocks until the request is registered or the wait for its entry has run out, so a request for
  // an unknown call takes at least 300 ms here.
  std::pair<utils::ApprovalRequest, ApprovalWaiter> create(utils::ApprovalRequest r) {
    auto created = run(approvals_.create_with_waiter(std::move(r)));
    EXPECT_TRUE(created) << created.error().to_string();
    return std::move(*created);
  }
  // Answers as the execution that asked; `respond_for` is for a test that must name another one.
  std::expected<std::pair<ApprovalStatus, ToolContext>, ApprovalError> respond(const std::string& id,
                                                                                ApprovalStatus status) {
    return respond_for(id, process_, std::move(status));
  }
  std::expected<std::pair<ApprovalStatus, ToolContext>, ApprovalError> respond_for(const std::string& id,
                                                                                    utils::Uuid process,
                                                                                    ApprovalStatus status) {
    return run(approvals_.respond(service(), id, ApprovalResponse{process, std::move(status)}));
  }
  // Waiting only peeks at the result, so a const waiter is enough and asking does not use the
  // outcome up.
  ApprovalStatus outcome(const ApprovalWaiter& waiter) { return run(waiter.wait()); }

  // 300 ms instead of the default 5 s: long enough for the entry that one test pushes after 50 ms,
  // short enough to sit out in full when no entry ever comes.
  Approvals approvals_{stores_, 300ms};
};

// The time-out watchers are the registry's: its end stops one whose deadline
// is far off without timing the approval out, the approval stays answerable,
// and no watcher starts after it.
TEST_F(ApprovalRegistry, TheEndStopsTheWatchersAndLeavesTheApprovalAnswerable) {
  auto [req, waiter] = create(request());
  EXPECT_EQ(approvals_.watchers(), 1u);
  // 5 s is only the upper limit of the wait; the count read next shows that the watcher has really
  // gone and was not merely told to stop.
  test::on_test_runtime(approvals_.shutdown(5s));
  EXPECT_EQ(approvals_.watchers(), 0u);
  EXPECT_TRUE(std::holds_alternative<ts::PendingApproval>(shown_status())) << "the stop times nothing out";
  ASSERT_TRUE(respond(req.id, kApproved));
  EXPECT_EQ(outcome(waiter), kApproved);

  // After the end a request is still registered and can be answered; it just has no watcher, so
  // its deadline no longer ends it.
  auto [late, late_waiter] = create(request());
  EXPECT_EQ(approvals_.watchers(), 0u) << "no watcher after the end";
  ASSERT_TRUE(respond(late.id, kApproved));
}

TEST_F(ApprovalRegistry, AnswerEndsTheApprovalOnceAndResumesTheTask) {
  // The fixture starts the task in progress. Without this move the check for `inprogress` further
  // down would pass even if the answer left the task alone.
  set_task_status(TaskStatus::inreview);
  auto [req, waiter] = create(request());
  EXPECT_EQ(shown_status(), logs::ToolStatus(ts::PendingApproval{req.id, req.created_at, req.timeout_at}));
  // The random second id shows that the result holds just those of the given ids that have a
  // pending approval.
  EXPECT_EQ(approvals_.get_pending_execution_process_ids({process_, utils::Uuid::new_v4()}),
            std::set<utils::Uuid>{process_});
  EXPECT_TRUE(approvals_.get_pending_execution_process_ids({}).empty());

  auto answered = respond(req.id, kApproved);
  ASSERT_TRUE(answered) << answered.error().to_string();
  EXPECT_EQ(answered->first, kApproved);
  EXPECT_EQ(answered->second.tool_name, "Bash");
  EXPECT_EQ(answered->second.execution_process_id, process_);
  EXPECT_EQ(outcome(waiter), kApproved);
  // An approval has no status of its own on the entry: it goes back to created, as before the
  // request.
  EXPECT_EQ(shown_status(), logs::ToolStatus(ts::Created{}));
  EXPECT_EQ(task_status(), TaskStatus::inprogress);
  EXPECT_TRUE(approvals_.get_pending_execution_process_ids({process_}).empty());

  // An ended approval is told apart from an id the registry never knew, which gets the "not found"
  // text instead.
  EXPECT_EQ(respond(req.id, kApproved).error().to_string(), "approval request already completed");
  EXPECT_EQ(respond("no-such-approval", kApproved).error().to_string(), "approval request not found");
}

TEST_F(ApprovalRegistry, AnswerForAnotherExecutionLeavesTheApprovalUntouched) {
  auto [req, waiter] = create(request());
  // The id is right and only the execution differs, yet the error is the one for an unknown id, so
  // the answer does not reveal that the approval exists.
  auto wrong = respond_for(req.id, utils::Uuid::new_v4(), kApproved);
  EXPECT_EQ(wrong.error().to_string(), "approval request not found");
  EXPECT_EQ(approvals_.get_pending_execution_process_ids({process_}), std::set<utils::Uuid>{process_});
  EXPECT_EQ(shown_status(), logs::ToolStatus(ts::PendingApproval{req.id, req.created_at, req.timeout_at}));
  EXPECT_EQ(task_status(), TaskStatus::inprogress);

  ASSERT_TRUE(respond(req.id, ApprovalStatus::denied("not now")));
  EXPECT_EQ(outcome(waiter), ApprovalStatus::denied("not now"));
}

TEST_F(ApprovalRegistry, OutcomesShownOnTheEntry) {
  struct Case {
    ApprovalStatus answer;
    logs::ToolStatus shown;
    TaskStatus task_before, task_after;
  } cases[] = {
      {ApprovalStatus::denied("too risky"), ts::Denied{"too risky"}, TaskStatus::inreview, TaskStatus::inprogress},
      {ApprovalStatus::denied(std::nullopt), ts::Denied{std::nullopt}, TaskStatus::todo, TaskStatus::todo},
      {kApproved, ts::Created{}, TaskStatus::done, TaskStatus::done},
  };
  // Each round asks for "t1" again. After the first round index 0 shows denied, but the older
  // message that added the entry still says created, so the next request finds it.
  for (const auto& c : cases) {
    set_task_status(c.task_before);
    auto [req, waiter] = create(request());
    ASSERT_TRUE(respond(req.id, c.answer));
    EXPECT_EQ(outcome(waiter), c.answer);
    EXPECT_EQ(shown_status(), c.shown);
    EXPECT_EQ(task_status(), c.task_after);
  }
}

TEST_F(ApprovalRegistry, PendingAnswerIsRefusedAndTheApprovalStaysAnswerable) {
  auto [req, waiter] = create(request());
  // A default status is of kind pending, which is no decision; the refusal must come before the
  // approval is taken out of the registry, or the real answer below would find nothing.
  auto answered = respond(req.id, ApprovalStatus{});
  EXPECT_EQ(answered.error().to_string(), "Invalid approval status");
  EXPECT_EQ(approvals_.get_pending_execution_process_ids({process_}), std::set<utils::Uuid>{process_});
  EXPECT_TRUE(std::holds_alternative<ts::PendingApproval>(shown_status()));
  ASSERT_TRUE(respond(req.id, kApproved));
  EXPECT_EQ(outcome(waiter), kApproved) << "the waiter gets the real decision, not the pending non-answer";
}

TEST_F(ApprovalRegistry, DeadlineAlreadyPastTimesOutAtOnce) {
  auto r = request();
  // One second before its own creation, so the deadline has passed whenever the watcher starts.
  r.timeout_at = r.created_at - 1s;
  auto [req, waiter] = create(std::move(r));
  EXPECT_EQ(outcome(waiter), kTimedOut);
  // The watcher records the end right after resolving the waiter.
  for (int i = 0; i < 200 && !std::holds_alternative<ts::TimedOut>(shown_status()); ++i)
    std::this_thread::sleep_for(5ms);
  // The poll above gives up after 200 rounds of 5 ms, about a second; this check then reports
  // whatever status the entry was left with.
  EXPECT_EQ(shown_status(), logs::ToolStatus(ts::TimedOut{}));
  EXPECT_EQ(respond(req.id, kApproved).error().to_string(), "approval request already completed");
}

TEST_F(ApprovalRegistry, CancelDeniesTheEntryAndClosesTheWaiter) {
  auto [req, waiter] = create(request());
  approvals_.cancel(req.id);
  approvals_.cancel(req.id);  // a second withdrawal finds nothing
  // A withdrawal sends the waiter no status, it only closes the channel, so the waiter says timed
  // out while the entry says denied.
  EXPECT_EQ(outcome(waiter), kTimedOut);
  EXPECT_EQ(shown_status(), logs::ToolStatus(ts::Denied{"Cancelled"}));
  EXPECT_EQ(respond(req.id, kApproved).error().to_string(), "approval request already completed");
  EXPECT_EQ(task_status(), TaskStatus::inprogress);
}

TEST_F(ApprovalRegistry, EntryPushedWhileWaitingIsMatched) {
  // The store comes in as a parameter, not a capture: the coroutine's frame keeps its parameters,
  // whereas captures would die with the lambda object.
  auto late = [](std::shared_ptr<utils::MsgStore> store) -> boost::asio::awaitable<void> {
    boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, 50ms);
    co_await t.async_wait(boost::asio::use_awaitable);
    store->push(utils::LogMsg{logs::ConversationPatch::add_normalized_entry(1, tool_use_entry("late"))});
  };
  // Must be started before `create`, which blocks this thread; the entry then arrives some 50 ms
  // into the 300 ms wait.
  boost::asio::co_spawn(test::test_runtime().executor(), late(store_), boost::asio::detached);
  auto [req, waiter] = create(request("late"));
  EXPECT_EQ(shown_status(1), logs::ToolStatus(ts::PendingApproval{req.id, req.created_at, req.timeout_at}));
  ASSERT_TRUE(respond(req.id, kApproved));
  EXPECT_EQ(outcome(waiter), kApproved);
}

TEST_F(ApprovalRegistry, UnmatchedCallTimesOutWhenTheWaitEnds) {
  test::LogCapture log;
  const auto started = std::chrono::steady_clock::now();
  auto [req, waiter] = create(request("t-unknown"));
  // The full wait must be spent, since the entry could still arrive until its end; the request
  // then succeeds with a waiter that is already timed out, not with an error.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_EQ(outcome(waiter), kTimedOut);
  EXPECT_TRUE(approvals_.get_pending_execution_process_ids({process_}).empty());
  EXPECT_NE(log.text().find("No matching tool use entry found for approval request: tool='Bash', execution_process_id=" +
                            process_.to_string()),
            std::string::npos);

  // A missing store is not waited for.
  auto other = request();
  // An execution id under which no store was inserted.
  other.execution_process_id = utils::Uuid::new_v4();
  const auto again = std::chrono::steady_clock::now();
  auto [req2, waiter2] = create(std::move(other));
  EXPECT_LT(std::chrono::steady_clock::now() - again, 300ms);
  EXPECT_EQ(outcome(waiter2), kTimedOut);
}

TEST_F(ApprovalRegistry, MatchesTheNewestCreatedEntryOfTheCall) {
  // Index 0 holds t1; rewrite it as an earlier approval would, then log t1 again at 2.
  auto rewritten = tool_use_entry("t1").with_tool_status(ts::Denied{"old"});
  store_->push(utils::LogMsg{logs::ConversationPatch::replace(0, *rewritten)});
  store_->push(utils::LogMsg{logs::ConversationPatch::add_normalized_entry(1, tool_use_entry(std::nullopt))});
  store_->push(utils::LogMsg{logs::ConversationPatch::add_normalized_entry(2, tool_use_entry("t1"))});
  store_->push(utils::LogMsg{logs::ConversationPatch::add_normalized_entry(3, tool_use_entry("t2"))});
  // From the newest message back: index 3 belongs to t2, index 2 is t1 and still created, so it
  // wins over the older t1 at index 0. The entry at index 1 has no call id and must never match.
  auto found = find_matching_tool_use(*store_, "t1");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first, 2u);
  EXPECT_EQ(find_matching_tool_use(*store_, "t2")->first, 3u);

  store_->push(utils::LogMsg{logs::ConversationPatch::replace(2, *rewritten)});
  EXPECT_EQ(find_matching_tool_use(*store_, "t1")->first, 2u);  // the message that added it still says created
}

}  // namespace
}  // namespace zq::services::approvals
