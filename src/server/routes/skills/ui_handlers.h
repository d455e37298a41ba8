// The handlers that serve a skill's own files: its UI pages, its icon and
// the listing of its text files, for the route table in router.cpp. The
// first two answer bare statuses, never the envelope. Stateless beyond
// AppState; the file work runs on the blocking pool.
#pragma once

#include "server/app_state.h"
#include "server/http/request.h"
#include "server/http/response.h"

#include <boost/asio/awaitable.hpp>

namespace zq::server::routes::skills {

// The API's address of a page: 303 to the page's own address (skill_pages.h).
boost::asio::awaitable<http::Response> serve_skill_ui(const AppState& state, http::Request& req);
// The page itself, at its own address.
boost::asio::awaitable<http::Response> serve_skill_page(const AppState& state, http::Request& req);
boost::asio::awaitable<http::Response> serve_skill_icon(const AppState& state, http::Request& req);
boost::asio::awaitable<http::Response> get_skill_files(const AppState& state, http::Request& req);

}  // namespace zq::server::routes::skills
