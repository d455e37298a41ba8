#include "server/http/stream_pump.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <spdlog/spdlog.h>

#include <deque>
#include <exception>

namespace zq::server::http {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

std::size_t stream_pump_bytes(const std::string& item) { return item.size(); }
std::size_t stream_pump_bytes(const std::expected<std::string, std::string>& item) {
  return item ? item->size() : item.error().size();
}

}  // namespace

// Both tasks wait on a timer of their own, which never expires (and so
// costs the reactor nothing to arm) and which the other side cancels to
// wake it: on one strand a cancel never races the wait it ends. The
// consumer's deadline is an alarm of its own, armed again only when a
// deadline comes before the one it waits for: a deadline put off after every
// item (a heartbeat's) re-arms it once per period, not once per item.
template <class T>
struct StreamPump<T>::Impl {
  explicit Impl(const utils::Executor& ex, std::size_t ahead)
      : ahead_bytes(ahead), consumer(ex), reader(ex), alarm(ex) {}

  void wake_consumer() {
    if (consumer_waits) consumer.cancel();
  }
  void wake_reader() {
    if (reader_waits) reader.cancel();
  }
  bool room() const { return queue.empty() || queued_bytes < ahead_bytes; }

  const std::size_t ahead_bytes;
  std::deque<T> queue;
  std::size_t queued_bytes = 0;
  bool ended = false;   // the stream ended; what is queued is all there is
  bool gone = false;    // the pump is gone: the reader stops
  bool woken = false;   // wake() was called while the consumer waited
  bool consumer_waits = false;
  bool reader_waits = false;
  asio::steady_timer consumer;
  asio::steady_timer reader;
  asio::steady_timer alarm;
  bool alarm_waits = false;
  std::uint64_t alarm_round = 0;  // tells a superseded alarm's completion from the current one's
  // Ends the reader while it waits on the stream: a quiet stream (a diff
  // nobody changes) would otherwise keep its sources alive after the pump.
  asio::cancellation_signal stop_reader;
};

namespace {

template <class T, class Impl>
asio::awaitable<void> stream_pump_pull(std::shared_ptr<Impl> impl, utils::BoxedStream<T> stream) {
  for (;;) {
    while (!impl->room() && !impl->gone) {
      impl->reader.expires_at(asio::steady_timer::time_point::max());
      impl->reader_waits = true;
      auto [ec] = co_await impl->reader.async_wait(asio::as_tuple(asio::use_awaitable));
      (void)ec;
      impl->reader_waits = false;
    }
    if (impl->gone) co_return;
    auto item = co_await stream->next();
    if (impl->gone) co_return;
    if (!item) {
      impl->ended = true;
      impl->wake_consumer();
      co_return;
    }
    impl->queued_bytes += stream_pump_bytes(*item);
    impl->queue.push_back(std::move(*item));
    impl->wake_consumer();
  }
}

// Wakes the consumer at `deadline` unless the alarm goes off before it.
template <class Impl>
void stream_pump_alarm_at(const std::shared_ptr<Impl>& impl, std::chrono::steady_clock::time_point deadline) {
  if (impl->alarm_waits && impl->alarm.expiry() <= deadline) return;
  impl->alarm.expires_at(deadline);
  impl->alarm_waits = true;
  impl->alarm.async_wait([weak = std::weak_ptr<Impl>(impl), round = ++impl->alarm_round](error_code ec) {
    auto impl = weak.lock();
    if (!impl || ec || round != impl->alarm_round) return;
    impl->alarm_waits = false;
    impl->wake_consumer();
  });
}

}  // namespace

template <class T>
StreamPump<T>::StreamPump(const utils::Executor& ex, utils::BoxedStream<T> stream, std::size_t ahead_bytes)
    : impl_(std::make_shared<Impl>(ex, ahead_bytes)) {
  // The completion keeps the state, and with it the signal whose slot the
  // reader's task reads until its very end, after its own body let go.
  asio::co_spawn(ex, stream_pump_pull<T>(impl_, std::move(stream)),
                 asio::bind_cancellation_slot(impl_->stop_reader.slot(), [kept = impl_](std::exception_ptr e) {
                   if (!e) return;
                   try {
                     std::rethrow_exception(e);
                   } catch (const boost::system::system_error& stopped) {
                     if (stopped.code() != asio::error::operation_aborted)
                       spdlog::error("task stream pump failed: {}", stopped.what());
                   } catch (const std::exception& failed) {
                     spdlog::error("task stream pump failed: {}", failed.what());
                   }
                 }));
}

template <class T>
StreamPump<T>::~StreamPump() {
  impl_->gone = true;
  impl_->alarm.cancel();
  impl_->wake_reader();
  impl_->stop_reader.emit(asio::cancellation_type::terminal);
}

template <class T>
std::optional<T> StreamPump<T>::try_next() {
  if (impl_->queue.empty()) return std::nullopt;
  T item = std::move(impl_->queue.front());
  impl_->queue.pop_front();
  impl_->queued_bytes -= stream_pump_bytes(item);
  impl_->wake_reader();
  return item;
}

template <class T>
asio::awaitable<std::variant<T, StreamEnd, DeadlinePassed>> StreamPump<T>::next_until(
    std::chrono::steady_clock::time_point deadline) {
  impl_->woken = false;
  for (;;) {
    // An item that waits wins even when the deadline passed meanwhile.
    if (auto item = try_next()) co_return std::move(*item);
    if (impl_->ended) co_return StreamEnd{};
    if (impl_->woken || std::chrono::steady_clock::now() >= deadline) co_return DeadlinePassed{};
    stream_pump_alarm_at(impl_, deadline);
    impl_->consumer.expires_at(asio::steady_timer::time_point::max());
    impl_->consumer_waits = true;
    co_await impl_->consumer.async_wait(asio::as_tuple(asio::use_awaitable));
    impl_->consumer_waits = false;
    // The consumer's own cancellation (the server ending the connection) ends it.
    auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) co_return StreamEnd{};
  }
}

template <class T>
void StreamPump<T>::wake() {
  impl_->woken = true;
  impl_->wake_consumer();
}

template class StreamPump<std::string>;
template class StreamPump<std::expected<std::string, std::string>>;

}  // namespace zq::server::http
