// Where the local API of zelqo-desktop listens, found once at start-up from
// ZELQO_BACKEND_URL, else the host and port variables, else the port file;
// the token its requests carry; and how long a request to it may take.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace zq::task_tool_server {

// How long a request to the local API may take, unless a test sets another.
// Routes that bound their own wait (a skill reload waits up to 90 s for the
// skill host, a code search for a language model) get no limit of ours: ours
// would end first and report their success as a failure.
inline constexpr std::chrono::milliseconds kApiRequestLimit{60'000};

// The base without trailing "/", one "/", the path without leading "/".
std::string join_api_url(std::string_view base, std::string_view path);

// The base URL, or the failure's description ("Invalid port value '…': …",
// or why the port file could not be read). The token is ZELQO_API_TOKEN as
// the backend gave it; without it, the token file beside a port file the
// port was read from, kept in ZELQO_API_TOKEN for the requests (never logged).
boost::asio::awaitable<std::expected<std::string, std::string>> resolve_backend_url();

}  // namespace zq::task_tool_server
