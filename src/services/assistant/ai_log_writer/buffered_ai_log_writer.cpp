/*
 * Collects records under a mutex and writes them by swapping the whole buffer out, so the lock is
 * not held during database work. The timer, the threshold, flush_now and shutdown all end in
 * flush(); whatever one flush takes is gone for the others, so overlapping flushes do not write a
 * record twice. Shutdown sets stopped_ before its last flush, so nothing can be appended behind
 * it.
 */
#include "services/assistant/ai_log_writer/buffered_ai_log_writer.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <span>

namespace zq::services::ai_log_writer {

using boost::asio::awaitable;
using db::models::AiInteractionLog;

// The constructor is private, so make_shared cannot reach it. The shared_ptr is required: enqueue
// and start_flush derive their pointers from it.
std::shared_ptr<BufferedAiLogWriter> BufferedAiLogWriter::create(db::Pool pool, utils::Executor executor) {
  return std::shared_ptr<BufferedAiLogWriter>(new BufferedAiLogWriter(std::move(pool), std::move(executor)));
}

void BufferedAiLogWriter::enqueue(CreateAiInteractionLog record) {
  std::size_t before = 0;
  {
    std::lock_guard lock(mutex_);
    if (stopped_ || buffer_.size() >= kCapacity) return;
    before = buffer_.size();
    buffer_.push_back(std::move(record));
  }
  bool idle = false;
  // Only one caller can change false to true, so simultaneous first records start one timer.
  if (timer_started_.compare_exchange_strong(idle, true))
    timer_.spawn(executor_, run_timer(weak_from_this()), "ai log flush timer");
  // With 49 records waiting, this one is the 50th and starts a flush; until a flush empties the
  // buffer, each further record starts another.
  if (before + 1 >= kFlushThreshold) start_flush();
}

void BufferedAiLogWriter::flush_now() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;  // the stop's own flush takes what is left
  }
  start_flush();
}

void BufferedAiLogWriter::start_flush() { flushes_.spawn(executor_, run_flush(shared_from_this()), "ai log flush"); }

awaitable<void> BufferedAiLogWriter::flush() {
  std::vector<CreateAiInteractionLog> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(buffer_);
  }
  if (taken.empty()) co_return;
  // `taken` is used by reference on the blocking pool; it stays in this frame until the await
  // ends.
  auto writing = utils::run_blocking([this, &taken] { write_chunks(taken); });
  co_await std::move(writing);
}

void BufferedAiLogWriter::write_chunks(const std::vector<CreateAiInteractionLog>& records) const {
  const std::span<const CreateAiInteractionLog> all(records);
  // 450 records go out as 200, 200 and 50; a failed chunk does not stop the next.
  for (std::size_t at = 0; at < all.size(); at += kChunkSize) {
    const auto chunk = all.subspan(at, std::min(kChunkSize, all.size() - at));
    auto stored = AiInteractionLog::create_batch(pool_, chunk);
    if (!stored) spdlog::warn("ai_log_writer flush failed ({} entries): {}", chunk.size(), stored.error().to_string());
  }
}

awaitable<void> BufferedAiLogWriter::run_timer(std::weak_ptr<BufferedAiLogWriter> writer) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  for (;;) {
    timer.expires_after(kFlushInterval);
    auto sleeping = timer.async_wait(boost::asio::use_awaitable);
    co_await std::move(sleeping);
    // The writer is held only from here to the end of the round, never during the sleep, so the
    // timer does not keep it alive.
    auto self = writer.lock();
    if (!self) co_return;
    auto flushing = self->flush();
    co_await std::move(flushing);
  }
}

// The shared_ptr in this frame keeps the writer alive until its flush ends.
awaitable<void> BufferedAiLogWriter::run_flush(std::shared_ptr<BufferedAiLogWriter> writer) {
  auto flushing = writer->flush();
  co_await std::move(flushing);
}

awaitable<void> BufferedAiLogWriter::shutdown(std::chrono::milliseconds limit) {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  timer_.stop();
  // The last records, written by a flush awaited like the others.
  start_flush();
  // Both waits share one limit: of 1000 ms, flushes that take 700 leave the timer 300, and never
  // less than 0.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto flushing = flushes_.wait(limit);
  const bool flushed = co_await std::move(flushing);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  auto timing = timer_.wait(std::max(left, std::chrono::milliseconds(0)));
  const bool timer_ended = co_await std::move(timing);
  flushes_.stop();
  if (!flushed || !timer_ended)
    spdlog::error("{} interaction log flushes still running {} ms after the writer's stop", running_tasks(),
                  limit.count());
}

std::size_t BufferedAiLogWriter::running_tasks() const { return timer_.size() + flushes_.size(); }

}  // namespace zq::services::ai_log_writer
