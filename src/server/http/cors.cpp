/*
 * Builds a layer that either answers a preflight at once or runs the rest of the chain and adds
 * its headers to the result. The two lists are joined once, when the layer is built.
 */
#include "server/http/cors.h"

namespace zq::server::http {

namespace {

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) {
    if (!out.empty()) out += ',';
    out += i;
  }
  return out;
}

constexpr const char* kVary = "origin, access-control-request-method, access-control-request-headers";

}  // namespace

Layer cors_layer(CorsOptions options) {
  auto methods = join(options.allow_methods);
  auto headers = join(options.allow_headers);
  // The coroutine reads these captures from the closure itself, so the layer must outlive the
  // requests running through it.
  return [methods, headers, admits = std::move(options.admits)](Request& req,
                                                                const Handler& next) -> boost::asio::awaitable<Response> {
    if (req.method == "OPTIONS" && req.header("Access-Control-Request-Method")) {
      if (admits && !admits(req)) co_return Response::empty(403);
      auto r = Response::empty(200);
      r.headers.set("Access-Control-Allow-Origin", "*");
      r.headers.set("Access-Control-Allow-Methods", methods);
      r.headers.set("Access-Control-Allow-Headers", headers);
      r.headers.set("Vary", kVary);
      co_return r;
    }
    auto r = co_await next(req);
    r.headers.set("Access-Control-Allow-Origin", "*");
    // Added rather than set, so that a Vary from the route is kept.
    r.headers.add("Vary", kVary);
    co_return r;
  };
}

}  // namespace zq::server::http
