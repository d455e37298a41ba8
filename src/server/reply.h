// Turning a handler's outcome into its answer: data in the ApiResponse
// envelope with status 200, or the ApiError's status and envelope. Pure.
#pragma once

#include "server/error/api_error.h"
#include "server/http/response.h"
#include "utils/json/record.h"
#include "utils/response.h"

#include <expected>

namespace zq::server {

template <class T>
http::Response ok(T data) {
  return http::Response::json(200, utils::json::to_json(utils::ApiResponse<T>::success(std::move(data))));
}

template <class T>
http::Response reply(std::expected<T, ApiError> result) {
  if (!result) return result.error().into_response();
  return ok(std::move(*result));
}

}  // namespace zq::server
