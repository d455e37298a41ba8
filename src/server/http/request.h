// One HTTP request as route handlers and layers see it: method, target,
// headers, the whole body, the path parameters of the matched route and the
// extensions added by layers. Owned by the connection that read it; not
// thread-safe.
#pragma once

#include "server/http/extensions.h"
#include "server/http/headers.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zq::server::http {

struct Request {
  std::string method;  // upper case as sent: "GET", "POST", …
  std::string target;  // path and query as sent
  Headers headers;
  std::string body;
  // Percent-decoded values of the route's {name} segments, in path order.
  std::vector<std::pair<std::string, std::string>> params;
  Extensions extensions;
  std::uint16_t local_port = 0;  // the port the request arrived on

  std::string_view path() const;
  std::string_view query() const;  // after '?', empty when there is none
  std::optional<std::string_view> header(std::string_view name) const { return headers.get(name); }
  std::optional<std::string_view> param(std::string_view name) const;
};

// %XX sequences decoded; '+' decoded to a space only when `plus_as_space`.
// A malformed sequence is kept as it is.
std::string percent_decode(std::string_view text, bool plus_as_space = false);

}  // namespace zq::server::http
