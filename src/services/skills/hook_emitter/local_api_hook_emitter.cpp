#include "services/skills/hook_emitter/local_api_hook_emitter.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "utils/crypto/api_token.h"
#include "utils/net/http_client.h"
#include "utils/process/port_file.h"

namespace zq::services::hook_emitter {

using boost::asio::awaitable;

namespace {

// One batch body: the events from `from` on that fit in `limit` bytes (at
// least one); `end` is one past the last taken.
std::string local_api_hook_batch(const std::vector<std::string>& events, std::size_t from, std::size_t limit,
                                 std::size_t& end) {
  std::string body = "[";
  end = from;
  while (end < events.size() && (end == from || body.size() + 1 + events[end].size() + 1 <= limit)) {
    if (end > from) body += ',';
    body += events[end++];
  }
  body += ']';
  return body;
}

}  // namespace

HookEmitterOptions default_hook_emitter_options() {
  return HookEmitterOptions{.read_port = [] { return utils::read_port_file("zelqo"); }};
}

std::shared_ptr<LocalApiHookEmitter> LocalApiHookEmitter::create(utils::Executor executor,
                                                                 HookEmitterOptions options) {
  return std::shared_ptr<LocalApiHookEmitter>(new LocalApiHookEmitter(std::move(executor), std::move(options)));
}

void LocalApiHookEmitter::emit(std::string_view hook_name, const nlohmann::ordered_json& event,
                               const nlohmann::ordered_json& context) {
  // Written before the lock, so that the lock is held for one push.
  std::string text = R"({"hook_name":)";
  text += nlohmann::ordered_json(hook_name).dump();
  text += R"(,"event":)";
  text += event.dump();
  text += R"(,"context":)";
  text += context.dump();
  text += '}';
  std::size_t waiting = 0;
  {
    std::lock_guard lock(mutex_);
    buffer_.push_back(std::move(text));
    waiting = buffer_.size();
  }
  bool idle = false;
  if (timer_started_.compare_exchange_strong(idle, true))
    tasks_.spawn(executor_, run_timer(weak_from_this(), options_.interval), "hook emitter flush timer");
  if (waiting >= kBatchTrigger) start_flush();
}

void LocalApiHookEmitter::flush_sync() { start_flush(); }

void LocalApiHookEmitter::start_flush() {
  // A flush that has not taken the buffer yet takes these events too.
  if (flush_queued_.exchange(true)) return;
  tasks_.spawn(executor_, run_flush(shared_from_this()), "hook emitter flush");
}

std::size_t LocalApiHookEmitter::waiting() const {
  std::lock_guard lock(mutex_);
  return buffer_.size();
}

void LocalApiHookEmitter::rebuffer(std::vector<std::string>& taken, std::size_t from) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = from; i < taken.size(); ++i) {
    if (buffer_.size() >= kRebufferLimit) break;
    buffer_.push_back(std::move(taken[i]));
  }
}

awaitable<void> LocalApiHookEmitter::flush() {
  auto locking = sending_.lock();
  auto guard = co_await std::move(locking);
  flush_queued_ = false;
  std::vector<std::string> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(buffer_);
  }
  if (taken.empty()) co_return;
  auto port = options_.read_port();
  if (!port) {
    rebuffer(taken, 0);
    co_return;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(*port) + "/api/hooks/emit-batch";
  std::size_t at = 0;
  while (at < taken.size()) {
    // Two bytes of brackets around the one event.
    if (taken[at].size() + 2 > options_.request_bytes) {
      spdlog::warn("hook_emitter dropped a {} event of {} bytes: larger than one request may be",
                   nlohmann::json::parse(taken[at], nullptr, false).value("hook_name", "?"), taken[at].size());
      ++at;
      continue;
    }
    std::size_t end = at;
    utils::http::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = local_api_hook_batch(taken, at, options_.request_bytes, end);
    request.timeout = kRequestLimit;
    request.direct = true;  // the backend's own API, past any proxy
    utils::authorize_local_api(request);
    auto sending = utils::run_blocking([&request] { return utils::http::send(request); });
    auto sent = co_await std::move(sending);
    if (!sent) {
      spdlog::debug("hook_emitter flush failed: {}", sent.error());
      rebuffer(taken, at);
      co_return;
    }
    if (sent->status < 200 || sent->status > 299) {
      spdlog::debug("hook_emitter flush got {}: re-buffering {} entries", sent->status_text(), taken.size() - at);
      rebuffer(taken, at);
      co_return;
    }
    at = end;
  }
}

awaitable<void> LocalApiHookEmitter::run_timer(std::weak_ptr<LocalApiHookEmitter> emitter,
                                               std::chrono::milliseconds interval) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  for (;;) {
    timer.expires_after(interval);
    auto sleeping = timer.async_wait(boost::asio::use_awaitable);
    co_await std::move(sleeping);
    auto self = emitter.lock();
    if (!self) co_return;
    auto flushing = self->flush();
    co_await std::move(flushing);
  }
}

awaitable<void> LocalApiHookEmitter::run_flush(std::shared_ptr<LocalApiHookEmitter> emitter) {
  auto flushing = emitter->flush();
  co_await std::move(flushing);
}

awaitable<void> LocalApiHookEmitter::shutdown(std::chrono::milliseconds limit) {
  tasks_.stop();
  auto waiting = tasks_.wait(limit);
  if (!co_await std::move(waiting))
    spdlog::error("hook emitter flushes still running {} ms after the emitter's stop", limit.count());
}

}  // namespace zq::services::hook_emitter
