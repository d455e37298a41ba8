// A handler's data as its answer: status 200 with the data in the
// ApiResponse envelope (failures answer through ApiError::into_response). Pure.
#pragma once

#include "server/error/api_error.h"
#include "server/http/response.h"
#include "utils/json/record.h"
#include "utils/json/response.h"

namespace zq::server {

template <class T>
http::Response ok(T data) {
  return http::Response::json(200, utils::json::to_json(utils::ApiResponse<T>::success(std::move(data))));
}

// An expected refusal: status 200, `success` false, `data` null and the message.
inline http::Response refused(std::string_view message) {
  return http::Response::json(200, utils::json::to_json(utils::ApiResponse<utils::Unit>::error(message)));
}

// An expected refusal with its typed payload: status 200, `success` false,
// `data` and `message` null, the payload in `error_data`.
template <class E>
http::Response refused_with(E payload) {
  return http::Response::json(
      200, utils::json::to_json(utils::ApiResponse<utils::Unit, E>::error_with_data(std::move(payload))));
}

}  // namespace zq::server
