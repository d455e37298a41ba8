/*
 * Runs persist_raw_logs against a migrated test database and checks the stored rows, the agent's
 * turn and the captured log lines. Most tests fill the store first, so the messages come from the
 * reader's snapshot; the burst test pushes while the task runs, to go through the live queue.
 * Database failures come from a trigger that picks rows by their text, which lets a test place
 * them exactly in the order. Lists given to persist() need a Finished, because the helper holds
 * the store open while it blocks.
 */
#include "services/attempts/container/log_persistence.h"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "db/models/coding_agent_turn.h"
#include "db/models/execution_process_logs.h"
#include "db/query.h"
#include "tests/support/container_host/ignored_entry_steps.h"
#include "tests/support/log_capture.h"
#include "tests/support/migrated_db.h"
#include "utils/async/runtime.h"
#include "utils/async/task_handle.h"

namespace zq::services::container {
namespace {

using db::models::ExecutionProcessLogs;
using utils::LogMsg;

class LogPersistence : public test::MigratedDbTest {
 protected:
  void SetUp() override {
    MigratedDbTest::SetUp();
    const auto session = add_session(add_workspace(add_task(add_project())), "DROID", "2026-01-01 00:00:00");
    process_ = add_process(session, "codingagent", "running", "2026-01-01 00:00:00");
  }

  // Pushes everything, then persists it to the end.
  void persist(const std::vector<LogMsg>& msgs) {
    auto store = utils::MsgStore::create();
    for (const auto& m : msgs) store->push(m);
    utils::block_on(persist_raw_logs(store, process_, std::nullopt, pool(), std::make_shared<test::IgnoredEntrySteps>()));
  }

  std::vector<ExecutionProcessLogs> rows() const {
    return *ExecutionProcessLogs::find_by_execution_id(pool(), process_);
  }

  // Row writes whose text holds "fail" are refused by the database.
  void refuse_failing_rows() {
    // ABORT makes the insert fail, so a single such row sinks its batch and sends the writer down
    // the one-by-one path.
    ASSERT_TRUE(db::execute(pool(),
                            "CREATE TRIGGER refuse_rows BEFORE INSERT ON execution_process_logs"
                            " WHEN NEW.logs LIKE '%fail%' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  }

  utils::Uuid process_;
};

std::vector<LogMsg> lines_of(std::size_t n, const std::string& text) {
  return std::vector<LogMsg>(n, LogMsg::stdout_text(text));
}

// Six messages leave two rows: the patch and the ready message are not output, and the last text
// comes after Finished.
TEST_F(LogPersistence, StoresOutputRowsByteForByteAndNothingElse) {
  persist({LogMsg::stdout_text(""), LogMsg::json_patch(nlohmann::ordered_json::array()), LogMsg::ready(),
           LogMsg::stderr_text("w\"x\n"), LogMsg::finished(), LogMsg::stdout_text("after the end")});
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].logs, "{\"Stdout\":\"\"}\n");
  // 13 characters of JSON and the newline that ends the row.
  EXPECT_EQ(stored[0].byte_size, 14);
  // The quote and newline inside the text are escaped, so the only raw newline is the one that
  // ends the row.
  EXPECT_EQ(stored[1].logs, "{\"Stderr\":\"w\\\"x\\n\"}\n");
  EXPECT_EQ(stored[1].byte_size, static_cast<std::int64_t>(stored[1].logs.size()));
}

// The 1000 lines go out as a full batch of 512 and, at Finished, the other 488. Rows written this
// quickly can share a timestamp, so reading them back in order cannot rest on time alone.
TEST_F(LogPersistence, RowsOfOneMillisecondReadBackInStoreOrder) {
  std::vector<LogMsg> msgs;
  for (int i = 0; i < 1000; ++i) msgs.push_back(LogMsg::stdout_text(std::to_string(i)));
  msgs.push_back(LogMsg::finished());
  persist(msgs);
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(stored[i].logs, LogMsg::stdout_text(std::to_string(i)).to_json() + "\n");
}

TEST_F(LogPersistence, LiveBurstBeyondTheChannelIsStoredComplete) {
  auto store = utils::MsgStore::create();
  const std::size_t total = utils::MsgStore::kChannelCapacity + 5000;
  utils::block_on([&]() -> utils::awaitable<void> {
    auto task = persist_raw_logs(store, process_, std::nullopt, pool(), std::make_shared<test::IgnoredEntrySteps>());
    auto ex = co_await boost::asio::this_coro::executor;
    auto handle = utils::TaskHandle::spawn(ex, std::move(task), "persist");
    // Let the reader take its snapshot and wait on the live queue first.
    co_await boost::asio::post(ex, boost::asio::use_awaitable);
    // The loop does not suspend between pushes, so the backlog can outgrow the channel's capacity;
    // a reader that dropped messages would fail the count below.
    for (std::size_t i = 0; i < total; ++i) store->push(LogMsg::stdout_text(std::to_string(i)));
    store->push(LogMsg::finished());
    co_await handle.wait();
  }());
  const auto stored = rows();
  ASSERT_EQ(stored.size(), total);
  EXPECT_EQ(stored.back().logs, LogMsg::stdout_text(std::to_string(total - 1)).to_json() + "\n");
}

TEST_F(LogPersistence, AgentIdsUpdateTheTurn) {
  // The ids are written onto an existing turn, so one must be there before persisting starts.
  ASSERT_TRUE(db::models::CodingAgentTurn::create(pool(), {process_, "prompt"}, utils::Uuid::new_v4()));
  persist({LogMsg::session_id("agent-session"), LogMsg::message_id("msg-7"), LogMsg::finished()});
  const auto turn = **db::models::CodingAgentTurn::find_by_execution_process_id(pool(), process_);
  EXPECT_EQ(turn.agent_session_id, "agent-session");
  EXPECT_EQ(turn.agent_message_id, "msg-7");
}

// All 26 lines are pending when Finished comes. The batch fails, then the one-by-one pass stops at
// the 20th refusal, so "ok" in place 26 is never tried and no row is stored. Three failures are
// logged singly, then the stop.
TEST_F(LogPersistence, TwentyFailedRowWritesInARowStopTheTask) {
  refuse_failing_rows();
  test::LogCapture logs;
  auto msgs = lines_of(25, "fail");
  msgs.push_back(LogMsg::stdout_text("ok"));
  msgs.push_back(LogMsg::finished());
  persist(msgs);
  EXPECT_EQ(logs.count("Failed to append log line for execution " + process_.to_string()), 3);
  EXPECT_EQ(logs.count("Stopping log persistence for execution " + process_.to_string() +
                       " after 20 consecutive failures"),
            1);
  EXPECT_TRUE(rows().empty());
}

// Each run of 19 stays one short of the limit, and the good row between them sets the count back
// to 0. Without that reset the first failure of the second run would be the 20th. Each streak logs
// its first three failures, which makes 6.
TEST_F(LogPersistence, ASuccessfulRowWriteClearsTheFailureCount) {
  refuse_failing_rows();
  test::LogCapture logs;
  auto msgs = lines_of(19, "fail");
  msgs.push_back(LogMsg::stdout_text("ok"));
  for (auto& m : lines_of(19, "fail")) msgs.push_back(m);
  msgs.push_back(LogMsg::stdout_text("ok again"));
  msgs.push_back(LogMsg::finished());
  persist(msgs);
  EXPECT_EQ(logs.count("Failed to append log line"), 6);
  EXPECT_EQ(logs.count("Stopping log persistence"), 0);
  EXPECT_EQ(rows().size(), 2u);
}

// The task returns before it makes a reader or writer, so neither a row nor a log line may appear.
TEST_F(LogPersistence, NoStoreEndsAtOnceWithoutALine) {
  test::LogCapture logs;
  utils::block_on(persist_raw_logs(nullptr, process_, std::nullopt, pool(), std::make_shared<test::IgnoredEntrySteps>()));
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(logs.lines().empty());
}

}  // namespace
}  // namespace zq::services::container
