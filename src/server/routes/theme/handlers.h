// The handlers of the theme routes: the theme file's list, replacement,
// active theme and deletion (theme_routes.cpp), and the upload and serving of
// theme pictures (asset_routes.cpp). Stateless: every request reads the file
// or the asset folder afresh.
#pragma once

#include "server/app_state.h"
#include "server/http/request.h"
#include "server/http/response.h"

#include <boost/asio/awaitable.hpp>

#include <cstddef>

namespace zq::server::routes::theme {

// Both the largest upload request body and the largest stored asset.
inline constexpr std::size_t kMaxAssetBytes = 5'242'880;

boost::asio::awaitable<http::Response> get_theme(const AppState& state, http::Request& req);
boost::asio::awaitable<http::Response> put_theme(const AppState& state, http::Request& req);
boost::asio::awaitable<http::Response> set_active_theme(const AppState& state, http::Request& req);
boost::asio::awaitable<http::Response> delete_theme(const AppState& state, http::Request& req);

boost::asio::awaitable<http::Response> upload_theme_asset(const AppState& state, http::Request& req);
boost::asio::awaitable<http::Response> serve_theme_asset(const AppState& state, http::Request& req);

}  // namespace zq::server::routes::theme
