// How the task server reads the local API's reply envelope {"success",
// "data", "error_data", "message"}: `ApiResponseEnvelope<T>` with the payload
// read as T (null or absent: none), `EmptyApiResponse` without it. Other keys
// are skipped; each may also come as a positional array. Plain values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "utils/json/record.h"

namespace zq::task_tool_server {

template <class T>
struct ApiResponseEnvelope {
  bool success = false;
  std::optional<T> data;
  std::optional<std::string> message;

  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ApiResponseEnvelope";
  BOOST_DESCRIBE_CLASS(ApiResponseEnvelope, (), (success, data, message), (), ())
};

struct EmptyApiResponse {
  bool success = false;
  std::optional<std::string> message;

  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "EmptyApiResponse";
};
BOOST_DESCRIBE_STRUCT(EmptyApiResponse, (), (success, message))

}  // namespace zq::task_tool_server
