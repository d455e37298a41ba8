// The WebSocket text frames of a stream of log messages: each message in its
// socket form, each failed item as the error text the forwarder logs and
// skips. For the list, log and diff sockets; owned by the connection's task.
#pragma once

#include "server/http/ws_forward.h"
#include "utils/async/log_msg.h"
#include "utils/async/stream.h"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace zq::server::routes {

namespace detail {
inline http::FrameItem to_frame(const utils::LogMsg& msg) { return msg.to_ws_message_unchecked(); }
inline http::FrameItem to_frame(const std::expected<utils::LogMsg, std::string>& item) {
  if (!item) return std::unexpected(item.error());
  return item->to_ws_message_unchecked();
}
inline http::FrameItem to_frame(const std::expected<utils::LogMsg, utils::IoError>& item) {
  if (!item) return std::unexpected(item.error().message);
  return item->to_ws_message_unchecked();
}
}  // namespace detail

template <class Item>
class WsFrames final : public utils::Stream<http::FrameItem> {
 public:
  explicit WsFrames(utils::BoxedStream<Item> items) : items_(std::move(items)) {}
  boost::asio::awaitable<std::optional<http::FrameItem>> next() override {
    auto receiving = items_->next();
    auto item = co_await std::move(receiving);
    if (!item) co_return std::nullopt;
    co_return detail::to_frame(*item);
  }

 private:
  utils::BoxedStream<Item> items_;
};

template <class Item>
utils::BoxedStream<http::FrameItem> ws_frames(utils::BoxedStream<Item> items) {
  return std::make_unique<WsFrames<Item>>(std::move(items));
}

}  // namespace zq::server::routes
