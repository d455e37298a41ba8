/*
 * Runs the bridge as an executor would and plays the user from the test thread. `ask` starts a
 * request on the test runtime and returns once it is visibly waiting; the test then answers
 * through the registry or cancels the token, and reads the bridge's result from the future. Bridge
 * and test use the same registry state, because copies of `Approvals` share it. Requests that can
 * never be registered are run to their end directly, since nobody has to answer them.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "services/app/notification/texts.h"
#include "services/attempts/approvals/approvals_test_fixture.h"
#include "services/attempts/approvals/executor_approval_bridge.h"

namespace zq::services::approvals {
namespace {

using namespace std::chrono_literals;
using db::models::TaskStatus;
using executors::ExecutorApprovalError;
using utils::ApprovalResponse;
using utils::ApprovalStatus;
namespace ts = executors::logs::tool_status;
using BridgeResult = std::expected<ApprovalStatus, ExecutorApprovalError>;

// `notify` runs on a runtime thread while the test thread polls `sent`, hence the mutex and the
// copy that `sent` returns.
class RecordingNotifier final : public notification::Notifier {
 public:
  boost::asio::awaitable<void> notify(std::string title, std::string message) override {
    std::lock_guard lock(mutex_);
    sent_.emplace_back(std::move(title), std::move(message));
    co_return;
  }
  std::vector<std::pair<std::string, std::string>> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> sent_;
};

class ApprovalBridge : public testing::ApprovalsTest {
 protected:
  // A new bridge for each call; its copy of `approvals_` shares the registry's state, so answers
  // given through the fixture reach it.
  std::shared_ptr<ExecutorApprovalBridge> bridge(utils::Uuid process) {
    return ExecutorApprovalBridge::create(approvals_, service(), config_, notifier_, process);
  }
  // Starts a request of call "t1" and returns once the user was notified and
  // the entry shows it waiting.
  std::future<BridgeResult> ask(utils::CancellationToken cancel = {}) {
    // Counted before the start, so that a second request is not taken as notified because of the
    // first: with one message already sent, it waits for two.
    const auto notified = notifier_->sent().size();
    auto future = boost::asio::co_spawn(
        test::test_runtime().executor(),
        [](std::shared_ptr<ExecutorApprovalBridge> b, utils::CancellationToken c) -> boost::asio::awaitable<BridgeResult> {
          // Bridge and token are parameters, so the coroutine's frame owns them; the lambda itself
          // is gone before the request ends.
          auto op = b->request_tool_approval("Bash", nlohmann::ordered_json{{"command", "ls"}}, "t1", c);
          co_return co_await std::move(op);
        }(bridge(process_), cancel),
        boost::asio::use_future);
    // The entry turns pending before the notification goes out, so the entry alone would let a
    // test read the messages too early.
    const auto waiting = [&] {
      return std::holds_alternative<ts::PendingApproval>(shown_status()) && notifier_->sent().size() > notified;
    };
    // Gives up after 1000 rounds of 2 ms, about two seconds.
    for (int i = 0; i < 1000 && !waiting(); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(waiting());
    return future;
  }
  // The bridge does not hand out the approval's id, so it is read from the entry. Call this only
  // while the request waits: with any other status `std::get` throws.
  std::string pending_id() const {
    return std::get<ts::PendingApproval>(shown_status()).approval_id;
  }
  std::expected<std::pair<ApprovalStatus, ToolContext>, ApprovalError> respond(ApprovalStatus status) {
    return run(approvals_.respond(service(), pending_id(), ApprovalResponse{process_, std::move(status)}));
  }

  Approvals approvals_{stores_, 300ms};
  std::shared_ptr<config::SharedConfig> config_ = std::make_shared<config::SharedConfig>(config::Config{});
  std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
};

TEST_F(ApprovalBridge, AsksTheUserAndReturnsTheAnswer) {
  auto result = ask();
  EXPECT_EQ(task_status(), TaskStatus::inreview);
  // Compares the whole list, so a second notification for the same request would fail too.
  EXPECT_EQ(notifier_->sent(), (std::vector<std::pair<std::string, std::string>>{
                                   {"Approval Needed: Ship it", "Tool 'Bash' requires approval"}}));
  ASSERT_TRUE(respond(ApprovalStatus::denied("no")));
  EXPECT_EQ(result.get(), BridgeResult(ApprovalStatus::denied("no")));
  EXPECT_EQ(task_status(), TaskStatus::inprogress);

  // Asking again for "t1" works although the entry now shows denied: the message that first added
  // it still says created. The answer has also put the task back in progress.
  auto second = ask();
  ASSERT_TRUE(respond({ApprovalStatus::Kind::approved, std::nullopt}));
  EXPECT_EQ(second.get(), BridgeResult(ApprovalStatus{ApprovalStatus::Kind::approved, std::nullopt}));
}

TEST_F(ApprovalBridge, TaskOutsideInProgressIsNotMoved) {
  set_task_status(TaskStatus::todo);
  auto result = ask();
  EXPECT_EQ(task_status(), TaskStatus::todo);
  ASSERT_TRUE(respond({ApprovalStatus::Kind::approved, std::nullopt}));
  EXPECT_TRUE(result.get());
  EXPECT_EQ(task_status(), TaskStatus::todo);
}

TEST_F(ApprovalBridge, CancellationWithdrawsTheApproval) {
  utils::CancellationToken cancel;
  auto result = ask(cancel);
  // Taken before the withdrawal, after which the entry shows denied and no longer carries the id.
  const auto id = pending_id();
  cancel.cancel();
  EXPECT_EQ(result.get().error().to_string(), "executor approval request cancelled");
  // Needs no polling: the bridge withdraws the approval, and so rewrites the entry, before it
  // returns its error.
  EXPECT_EQ(shown_status(), logs::ToolStatus(ts::Denied{"Cancelled"}));
  auto late = run(approvals_.respond(service(), id, ApprovalResponse{process_, {ApprovalStatus::Kind::approved, {}}}));
  EXPECT_EQ(late.error().to_string(), "approval request already completed");
  // A withdrawal does not move the task back; only an answer does.
  EXPECT_EQ(task_status(), TaskStatus::inreview);
}

TEST_F(ApprovalBridge, PendingAnswerIsRefusedAndTheRequestWaitsForADecision) {
  auto result = ask();
  // The refusal must not wake the bridge, which is still waiting when the real answer follows.
  EXPECT_FALSE(respond(ApprovalStatus{}));
  ASSERT_TRUE(respond({ApprovalStatus::Kind::approved, std::nullopt}));
  EXPECT_EQ(result.get(), BridgeResult(ApprovalStatus{ApprovalStatus::Kind::approved, std::nullopt}));
}

TEST_F(ApprovalBridge, UnregisteredRequestIsNotifiedAndTimesOut) {
  const auto unknown = utils::Uuid::new_v4();
  // This id has neither a store nor a row in the database, so the waiter is timed out from the
  // start and the title falls back. The temporary bridge lives until `run` has returned.
  auto result = run(bridge(unknown)->request_tool_approval("Edit", nlohmann::ordered_json::object(), "t1", {}));
  EXPECT_EQ(result, BridgeResult(ApprovalStatus{ApprovalStatus::Kind::timed_out, std::nullopt}));
  EXPECT_EQ(notifier_->sent(), (std::vector<std::pair<std::string, std::string>>{
                                   {"Approval Needed: Unknown task", "Tool 'Edit' requires approval"}}));

  // A call the conversation never shows: timed out once the wait for it ends.
  auto unmatched = run(bridge(process_)->request_tool_approval("Bash", nullptr, "t9", {}));
  // Here the store exists but call "t9" has no entry, so this result comes only after the 300 ms
  // wait.
  EXPECT_EQ(unmatched, BridgeResult(ApprovalStatus{ApprovalStatus::Kind::timed_out, std::nullopt}));
  // The task was moved before the registration was tried, so it is in review although nothing was
  // registered.
  EXPECT_EQ(task_status(), TaskStatus::inreview);
}

TEST_F(ApprovalBridge, NotificationInTheSettingsLanguage) {
  auto settings = config::Config{};
  settings.language = config::UiLanguage::FR;
  // The bridge reads the language anew for each request, so the change applies without any further
  // step.
  config_->replace(settings);
  auto result = run(bridge(utils::Uuid::new_v4())->request_tool_approval("Bash", nullptr, "t1", {}));
  EXPECT_TRUE(result);
  EXPECT_EQ(notifier_->sent().at(0),
            std::pair(std::string(notification::i18n::approval_needed("fr")) + ": Unknown task",
                      notification::i18n::tool_requires_approval("fr", "Bash")));
}

}  // namespace
}  // namespace zq::services::approvals
