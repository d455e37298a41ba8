// A handler's data as its answer: status 200 with the data in the
// ApiResponse envelope (failures answer through ApiError::into_response). Pure.
#pragma once

#include "server/http/response.h"
#include "utils/json/record.h"
#include "utils/response.h"

namespace zq::server {

template <class T>
http::Response ok(T data) {
  return http::Response::json(200, utils::json::to_json(utils::ApiResponse<T>::success(std::move(data))));
}

}  // namespace zq::server
