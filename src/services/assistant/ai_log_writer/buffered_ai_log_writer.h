// BufferedAiLogWriter: the deployment's AiLogWriter. Records wait in a bounded
// buffer; flushes on the runtime move them into the database on the blocking
// pool, 200 to a transaction, every 500 ms once the first record came and at
// once from the 50th waiting record. The timer holds the writer weakly and
// ends with it; `shutdown` stops it, writes what is left and waits for every
// flush within a limit. A failed chunk is dropped with a warning; callers
// never see a failure. Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "db/pool.h"
#include "services/assistant/ai_log_writer/ai_log_writer.h"
#include "utils/async/runtime.h"
#include "utils/async/task_group.h"

namespace zq::services::ai_log_writer {

class BufferedAiLogWriter final : public AiLogWriter, public std::enable_shared_from_this<BufferedAiLogWriter> {
 public:
  static constexpr std::size_t kCapacity = 10'000;
  static constexpr std::size_t kFlushThreshold = 50;
  static constexpr std::chrono::milliseconds kFlushInterval{500};
  static constexpr std::size_t kChunkSize = 200;

  // Its timer and flushes run on `executor`.
  static std::shared_ptr<BufferedAiLogWriter> create(db::Pool pool, utils::Executor executor);

  // Appends the record, or drops it when the buffer is full or the writer stopped.
  void enqueue(CreateAiInteractionLog record) override;
  // Starts one flush and returns.
  void flush_now() override;
  // Takes every buffered record and writes it; returns once written or dropped.
  boost::asio::awaitable<void> flush();
  // No record is taken any more; the timer stops, the last records are
  // written, and every flush is awaited within `limit`.
  boost::asio::awaitable<void> shutdown(std::chrono::milliseconds limit);

  // The timer and the flushes started and not ended yet.
  std::size_t running_tasks() const;

 private:
  BufferedAiLogWriter(db::Pool pool, utils::Executor executor) : pool_(std::move(pool)), executor_(std::move(executor)) {}

  void start_flush();
  void write_chunks(const std::vector<CreateAiInteractionLog>& records) const;
  static boost::asio::awaitable<void> run_timer(std::weak_ptr<BufferedAiLogWriter> writer);
  static boost::asio::awaitable<void> run_flush(std::shared_ptr<BufferedAiLogWriter> writer);

  db::Pool pool_;
  utils::Executor executor_;
  mutable std::mutex mutex_;
  std::vector<CreateAiInteractionLog> buffer_;  // guarded by mutex_; enqueue order, at most kCapacity
  bool stopped_ = false;                        // guarded by mutex_; set once by shutdown
  std::atomic<bool> timer_started_{false};      // set once, by the enqueue that starts the timer
  utils::TaskGroup timer_;    // the one timer task
  utils::TaskGroup flushes_;  // the flushes outside the timer
};

}  // namespace zq::services::ai_log_writer
