// For the tests of the upload routes: a multipart/form-data body of one
// field and its POST over loopback. Pure helpers.
#pragma once

#include "tests/support/http_client.h"

#include <optional>
#include <string>
#include <string_view>

namespace zq::server::routes::testing {

inline std::string multipart(std::string_view field, std::optional<std::string_view> file_name,
                             std::string_view data) {
  std::string body = "--XYZ\r\nContent-Disposition: form-data; name=\"" + std::string(field) + "\"";
  if (file_name) body += "; filename=\"" + std::string(*file_name) + "\"";
  body += "\r\nContent-Type: application/octet-stream\r\n\r\n" + std::string(data) + "\r\n--XYZ--\r\n";
  return body;
}

inline test::HttpReply upload(std::uint16_t port, std::string_view target, std::string body) {
  return test::HttpClient(port).request("POST", target, {{"Content-Type", "multipart/form-data; boundary=XYZ"}},
                                        std::move(body));
}

}  // namespace zq::server::routes::testing
