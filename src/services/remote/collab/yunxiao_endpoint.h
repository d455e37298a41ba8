// Where the Yunxiao open API is reached and how long one request may take: a
// deployment setting (never changed over the local API, since the address
// receives the user's token); tests point it at a loopback server. Plain value.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace zq::services::collab {

inline constexpr std::string_view kYunxiaoOpenApiBase = "https://openapi-rdc.aliyuncs.com";

struct YunxiaoEndpoint {
  std::string base_url = std::string(kYunxiaoOpenApiBase);  // scheme and host, no path
  std::chrono::milliseconds request_limit{std::chrono::seconds(30)};  // bounds each whole request
};

}  // namespace zq::services::collab
