/*
 * Checks the headers of a WebSocket upgrade request and builds the 101 response that carries the
 * session. A route calls check_upgrade first and returns its error response if there is one, since
 * upgrade itself checks nothing.
 */
#include "server/http/websocket.h"

#include "utils/text/text.h"

namespace zq::server::http {

namespace {

// Matches whole list items after trimming blanks: "keep-alive, Upgrade" is tried as "keep-alive"
// and then "Upgrade". An empty list has no match, which is how a missing header fails.
bool has_token(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    auto comma = list.find(',');
    auto item = list.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (utils::ascii_iequals(item, token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::expected<void, Response> check_upgrade(const Request& req) {
  if (req.method != "GET") return std::unexpected(Response::text(405, "Request method must be `GET`"));
  if (!has_token(req.header("Connection").value_or(""), "upgrade"))
    return std::unexpected(Response::text(400, "Connection header did not include 'upgrade'"));
  if (!has_token(req.header("Upgrade").value_or(""), "websocket"))
    return std::unexpected(Response::text(400, "`Upgrade` header did not include 'websocket'"));
  if (req.header("Sec-WebSocket-Version").value_or("") != "13")
    return std::unexpected(Response::text(400, "`Sec-WebSocket-Version` header did not include '13'"));
  if (!req.header("Sec-WebSocket-Key"))
    return std::unexpected(Response::text(400, "`Sec-WebSocket-Key` header missing"));
  return {};
}

// Stops at the first failure, so earlier texts may already be sent; an empty batch succeeds. The
// texts must outlive the awaited call, as the span does not own them.
boost::asio::awaitable<bool> WebSocket::send_texts(std::span<const std::string> texts) {
  for (const auto& text : texts)
    if (!co_await send_text(text)) co_return false;
  co_return true;
}

Response upgrade(WebSocketSession session) {
  Response r;
  r.status = 101;
  r.body = WebSocketBody{std::move(session)};
  return r;
}

}  // namespace zq::server::http
