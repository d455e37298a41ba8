// What the shared-service proxy routes share: the answer when no client is
// configured, and one call's outcome relayed as the route's answer (the
// record, decoded and written again, as `data`; or the client's error
// through ApiError). Header-only; pure.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "deployment/deployment_error.h"
#include "server/error/api_error.h"
#include "server/reply.h"
#include "services/remote/remote_client/remote_client.h"

namespace zq::server::routes {

// 400 "Remote client not configured".
inline http::Response remote_not_configured() {
  return ApiError(deployment::DeploymentError::remote_client_not_configured()).into_response();
}

// 200 with the record, or the client's error.
template <class T>
boost::asio::awaitable<http::Response> relay(services::remote_client::Result<T> call) {
  auto result = co_await std::move(call);
  if (!result) co_return ApiError(std::move(result.error())).into_response();
  co_return ok(std::move(*result));
}

// 204 with an empty body whatever the service's answer held, or the client's error.
inline boost::asio::awaitable<http::Response> relay_removal(services::remote_client::Result<void> call) {
  auto result = co_await std::move(call);
  if (!result) co_return ApiError(std::move(result.error())).into_response();
  co_return http::Response::empty(204);
}

}  // namespace zq::server::routes
