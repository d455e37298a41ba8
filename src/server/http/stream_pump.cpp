#include "server/http/stream_pump.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <spdlog/spdlog.h>

#include <exception>
#include <optional>

namespace zq::server::http {

namespace asio = boost::asio;
using boost::system::error_code;

template <class T>
struct StreamPump<T>::Impl {
  explicit Impl(const utils::Executor& ex) : channel(ex, 1), timer(ex) {}
  asio::experimental::channel<void(error_code, std::optional<T>)> channel;
  asio::steady_timer timer;
  // Ends the reader while it waits on the stream: a quiet stream (a diff
  // nobody changes) would otherwise keep its sources alive after the pump.
  asio::cancellation_signal stop_reader;
};

namespace {

template <class T, class Impl>
asio::awaitable<void> pull(std::shared_ptr<Impl> impl, utils::BoxedStream<T> stream) {
  for (;;) {
    auto item = co_await stream->next();
    bool end = !item;
    auto [ec] = co_await impl->channel.async_send(error_code{}, std::move(item),
                                                   asio::as_tuple(asio::use_awaitable));
    if (ec || end) co_return;  // the consumer is gone, or nothing more comes
  }
}

}  // namespace

template <class T>
StreamPump<T>::StreamPump(const utils::Executor& ex, utils::BoxedStream<T> stream)
    : impl_(std::make_shared<Impl>(ex)) {
  asio::co_spawn(ex, pull<T>(impl_, std::move(stream)),
                 asio::bind_cancellation_slot(impl_->stop_reader.slot(), [](std::exception_ptr e) {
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
  impl_->channel.close();
  impl_->stop_reader.emit(asio::cancellation_type::terminal);
}

template <class T>
asio::awaitable<std::variant<T, StreamEnd, DeadlinePassed>> StreamPump<T>::next_until(
    std::chrono::steady_clock::time_point deadline) {
  impl_->timer.expires_at(deadline);
  auto [order, recv_ec, item, timer_ec] =
      co_await asio::experimental::make_parallel_group(impl_->channel.async_receive(asio::deferred),
                                                       impl_->timer.async_wait(asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  (void)order;
  (void)timer_ec;
  // A receive that completed wins even when the timer fired in the same turn.
  if (!recv_ec) {
    if (item) co_return std::move(*item);
    co_return StreamEnd{};
  }
  if (recv_ec == asio::error::operation_aborted || recv_ec == asio::experimental::error::channel_cancelled)
    co_return DeadlinePassed{};
  co_return StreamEnd{};
}

template <class T>
void StreamPump<T>::wake() {
  impl_->timer.cancel();
}

template class StreamPump<std::string>;
template class StreamPump<std::expected<std::string, std::string>>;

}  // namespace zq::server::http
