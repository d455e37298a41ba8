// multipart/form-data request bodies (uploads), read from the buffered body.
// Pure.
#pragma once

#include "server/http/request.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace zq::server::http {

struct MultipartField {
  std::string name;
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;
  std::string data;
};

struct MultipartError {
  std::string message;
  const std::string& to_string() const { return message; }
};

std::expected<std::vector<MultipartField>, MultipartError> read_multipart(const Request& req);

}  // namespace zq::server::http
