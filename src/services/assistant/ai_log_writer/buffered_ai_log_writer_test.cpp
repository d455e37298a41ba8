// The buffered writer over a real database file. Most tests give it the
// executor of a context nobody runs, so its timer and flushes are started but
// never run, and write with their own awaited flush.
#include "services/assistant/ai_log_writer/buffered_ai_log_writer.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "db/query.h"
#include "db/transaction.h"
#include "tests/support/log_capture.h"
#include "tests/support/migrated_db.h"

namespace zq::services::ai_log_writer {
namespace {

using namespace std::chrono_literals;

class BufferedAiLogWriterTest : public test::MigratedDbTest {
 protected:
  std::shared_ptr<BufferedAiLogWriter> writer(const utils::Executor& ex) { return BufferedAiLogWriter::create(pool(), ex); }
  std::shared_ptr<BufferedAiLogWriter> idle_writer() { return writer(idle_.get_executor()); }

  static CreateAiInteractionLog record(std::size_t n, std::string category = "message") {
    return {.event_category = std::move(category), .event_type = "e" + std::to_string(n)};
  }
  // The stored event types in insert order.
  std::vector<std::string> stored() {
    return *db::fetch_all<std::string>(pool(), "SELECT event_type FROM ai_interaction_logs ORDER BY rowid");
  }

  boost::asio::io_context idle_;  // never run
};

TEST_F(BufferedAiLogWriterTest, AFullBufferDropsTheNewRecord) {
  auto w = idle_writer();
  for (std::size_t i = 0; i <= BufferedAiLogWriter::kCapacity; ++i) w->enqueue(record(i));
  utils::block_on(w->flush());
  const auto rows = stored();
  ASSERT_EQ(rows.size(), BufferedAiLogWriter::kCapacity);
  EXPECT_EQ(rows.back(), "e9999");
}

TEST_F(BufferedAiLogWriterTest, TheFiftiethWaitingRecordStartsAFlush) {
  auto w = idle_writer();
  for (std::size_t i = 0; i < 49; ++i) w->enqueue(record(i));
  EXPECT_EQ(w->running_tasks(), 1u);  // the timer alone
  w->enqueue(record(49));
  EXPECT_EQ(w->running_tasks(), 2u);
  w->enqueue(record(50));
  EXPECT_EQ(w->running_tasks(), 3u);
}

TEST_F(BufferedAiLogWriterTest, FirstRecordsFromEightThreadsStartOneTimer) {
  auto w = idle_writer();
  std::barrier start(8);
  std::vector<std::jthread> threads;
  for (std::size_t t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      w->enqueue(record(t));
    });
  threads.clear();
  EXPECT_EQ(w->running_tasks(), 1u);
}

TEST_F(BufferedAiLogWriterTest, ChunksOf200AreWrittenInOrderAndAFailedOneIsDroppedAlone) {
  // Where the one bad record stands, how many rows remain and the failed chunk's size.
  struct Case {
    std::optional<std::size_t> bad;
    std::size_t stored;
    std::optional<std::size_t> failed_chunk;
  } cases[] = {{std::nullopt, 450, std::nullopt}, {0, 250, 200}, {250, 250, 200}, {449, 400, 50}};
  for (const auto& c : cases) {
    ASSERT_TRUE(db::execute(pool(), "DELETE FROM ai_interaction_logs"));
    auto w = idle_writer();
    for (std::size_t i = 0; i < 450; ++i) w->enqueue(record(i, c.bad == i ? "other" : "message"));
    test::LogCapture log;
    utils::block_on(w->flush());
    const auto rows = stored();
    EXPECT_EQ(rows.size(), c.stored);
    if (c.failed_chunk) {
      EXPECT_EQ(log.count(fmt::format("ai_log_writer flush failed ({} entries): ", *c.failed_chunk)), 1) << log.text();
    } else {
      EXPECT_EQ(log.count("ai_log_writer flush failed"), 0) << log.text();
      for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], "e" + std::to_string(i));
    }
  }
}

TEST_F(BufferedAiLogWriterTest, AFlushOfAnEmptyBufferOpensNoTransaction) {
  auto w = idle_writer();
  // Another connection holds the write lock: a transaction would wait for it and fail.
  auto holder = db::Transaction::begin(pool());
  ASSERT_TRUE(holder);
  test::LogCapture log;
  const auto started = std::chrono::steady_clock::now();
  utils::block_on(w->flush());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_EQ(log.count("ai_log_writer"), 0);
}

TEST_F(BufferedAiLogWriterTest, TheTimerEndsWithItsWriter) {
  boost::asio::io_context context;
  auto w = writer(context.get_executor());
  w->enqueue(record(0));
  ASSERT_EQ(w->running_tasks(), 1u);
  w.reset();
  // The context runs out of work only once the timer has ended.
  context.run_for(30s);
  EXPECT_TRUE(context.stopped());
}

TEST_F(BufferedAiLogWriterTest, TheTimerWritesWhatWaitsAndShutdownWritesTheRest) {
  boost::asio::io_context context;
  auto w = writer(context.get_executor());
  w->enqueue(record(0));
  while (stored().empty()) context.run_one();  // the timer's first flush
  w->enqueue(record(1));
  auto stopping = boost::asio::co_spawn(context, w->shutdown(30s), boost::asio::use_future);
  context.run();  // everything the writer started has ended
  stopping.get();
  EXPECT_EQ(stored(), (std::vector<std::string>{"e0", "e1"}));
  EXPECT_EQ(w->running_tasks(), 0u);
  w->enqueue(record(2));  // a stopped writer takes nothing
  w->flush_now();
  EXPECT_EQ(w->running_tasks(), 0u);
}

}  // namespace
}  // namespace zq::services::ai_log_writer
