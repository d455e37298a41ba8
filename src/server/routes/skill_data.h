// The skill-data routes: a statement run by the skill host against a skill's
// own database, under /skills/{skill_id}/data. Merged beside the skill routes.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

#include <boost/asio/awaitable.hpp>

namespace zq::server::routes::skill_data {

http::Router router(const AppState& state);

// The two routes' handlers, which a skill's own page reaches too (skill_pages.h).
boost::asio::awaitable<http::Response> skill_data_query(const AppState& state, http::Request& req);
boost::asio::awaitable<http::Response> skill_data_execute(const AppState& state, http::Request& req);

}  // namespace zq::server::routes::skill_data
