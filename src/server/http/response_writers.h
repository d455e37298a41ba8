// Writing an answer on a connection: a text whole, a file in chunks, or
// server-sent events until their stream ends; and the closing that drains
// what the peer still sends. Each resets the connection's deadline to
// `limit` before every write and says whether the connection is still good.
// Called on the connection's strand.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <chrono>
#include <string>

#include "server/http/connection_deadline.h"
#include "server/http/response.h"

namespace zq::server::http {

// `head` sends the head alone; `keep` keeps the connection open after it.
boost::asio::awaitable<bool> write_text(boost::beast::tcp_stream& stream, ConnectionDeadline& timeout, Response& res,
                                        std::string body, bool head, bool keep, std::chrono::milliseconds limit);
boost::asio::awaitable<bool> write_file(boost::beast::tcp_stream& stream, ConnectionDeadline& timeout, Response& res,
                                        const FileBody& file, bool head, bool keep, std::chrono::milliseconds limit);
boost::asio::awaitable<bool> write_sse(boost::beast::tcp_stream& stream, ConnectionDeadline& timeout, Response& res,
                                       SseBody& sse, bool head, bool keep, std::chrono::milliseconds limit);

// Closing with unread request bytes makes the peer's stack reset the
// connection, often before it has read the answer: reads and drops them
// first, a second at most.
boost::asio::awaitable<void> linger_close(boost::beast::tcp_stream& stream, ConnectionDeadline& timeout);

}  // namespace zq::server::http
