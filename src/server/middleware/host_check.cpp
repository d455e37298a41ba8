/*
 * Checks a request's Host header against the port it arrived on and the hosts allowed, and answers
 * 403 before the next handler runs when it does not fit.
 */
#include "server/middleware/host_check.h"

#include "server/middleware/origin.h"

#include <arpa/inet.h>

namespace zq::server::middleware {

namespace {

bool is_ip_address(const std::string& host) {
  in_addr v4;
  in6_addr v6;
  return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

bool is_wildcard(const std::string& normalized) { return normalized == "0.0.0.0" || normalized == "::"; }

}  // namespace

bool host_allowed(const http::Request& req, const std::optional<std::string>& user_host) {
  auto header = get_header(req, "Host");
  if (!header) return false;
  auto key = OriginKey::from_host_header(*header, false);
  // The port is checked before any host rule, so even a loopback name fails on another port.
  if (!key || key->port != req.local_port) return false;
  // Loopback addresses are expected to arrive here already turned into "localhost" by the key.
  if (key->host == "localhost") return true;
  if (!user_host) return false;
  auto chosen = normalize_host(*user_host);
  if (is_wildcard(chosen)) return is_ip_address(key->host);
  return key->host == chosen;
}

http::Layer host_check_layer(std::optional<std::string> user_host) {
  return [user_host](http::Request& req, const http::Handler& next) -> boost::asio::awaitable<http::Response> {
    if (!host_allowed(req, user_host)) co_return http::Response::empty(403);
    co_return co_await next(req);
  };
}

}  // namespace zq::server::middleware
