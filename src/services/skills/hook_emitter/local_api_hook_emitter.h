// LocalApiHookEmitter: the deployment's HookEmitter. Events wait in memory
// and are posted to the application's own /api/hooks/emit-batch, whose
// handler hands them to the skill host: at once from the 20th waiting event,
// on flush_sync, and every 200 ms from the first event on. The port comes
// from the port file each time; an event leaves the queue once a request
// carrying it is answered 2xx. A failed request puts its events back behind
// those queued since, up to 5000 waiting events. Requests carry at most
// 1 MiB, so no queue grows past what the route accepts.
//
// Threads: emit and flush_sync may be called from any thread; the buffer is
// guarded by a std::mutex held only for a push or for taking it whole;
// flushes run one at a time (an AsyncMutex), so batches leave in queue order.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "services/skills/hook_emitter/hook_emitter.h"
#include "utils/async/async_mutex.h"
#include "utils/async/runtime.h"
#include "utils/async/task_group.h"

namespace zq::services::hook_emitter {

struct HookEmitterOptions {
  // The local API's port; read before every request.
  std::function<std::expected<std::uint16_t, std::error_code>()> read_port = {};
  std::chrono::milliseconds interval{200};
  // The body limit of one request.
  std::size_t request_bytes = 1024 * 1024;
};

// The port file of the running application.
HookEmitterOptions default_hook_emitter_options();

class LocalApiHookEmitter final : public HookEmitter, public std::enable_shared_from_this<LocalApiHookEmitter> {
 public:
  static constexpr std::size_t kBatchTrigger = 20;
  static constexpr std::size_t kRebufferLimit = 5000;
  static constexpr std::chrono::seconds kRequestLimit{3};

  // Its timer and flushes run on `executor`.
  static std::shared_ptr<LocalApiHookEmitter> create(utils::Executor executor,
                                                     HookEmitterOptions options = default_hook_emitter_options());

  void emit(std::string_view hook_name, const nlohmann::ordered_json& event,
            const nlohmann::ordered_json& context) override;
  void flush_sync() override;
  // Takes every waiting event and posts it; returns once answered or put back.
  boost::asio::awaitable<void> flush();
  // The timer stops and the flushes under way are awaited within `limit`;
  // what still waits is dropped with the process.
  boost::asio::awaitable<void> shutdown(std::chrono::milliseconds limit);

  std::size_t waiting() const;
  // Flushes started and not ended yet, the timer's aside.
  std::size_t running_flushes() const { return tasks_.size() - (timer_started_ ? 1 : 0); }

 private:
  LocalApiHookEmitter(utils::Executor executor, HookEmitterOptions options)
      : executor_(std::move(executor)), options_(std::move(options)) {}

  void start_flush();
  // The taken events from `from` on go back behind the waiting ones.
  void rebuffer(std::vector<std::string>& taken, std::size_t from);
  static boost::asio::awaitable<void> run_timer(std::weak_ptr<LocalApiHookEmitter> emitter,
                                                 std::chrono::milliseconds interval);
  static boost::asio::awaitable<void> run_flush(std::shared_ptr<LocalApiHookEmitter> emitter);

  const utils::Executor executor_;
  const HookEmitterOptions options_;
  mutable std::mutex mutex_;
  std::vector<std::string> buffer_;  // guarded by mutex_; each event's JSON text, oldest first
  std::atomic<bool> timer_started_{false};  // set once, by the emit that starts the timer
  std::atomic<bool> flush_queued_{false};   // a started flush has not taken the buffer yet
  utils::AsyncMutex sending_;               // held by the one flush that sends
  utils::TaskGroup tasks_;  // the one timer task and the flushes outside it
};

}  // namespace zq::services::hook_emitter
