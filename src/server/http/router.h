// Routing: a Router collects routes (method + path pattern → handler), merges
// and nests other routers and wraps what it holds so far in layers; `build`
// turns it into an immutable Service that connections share across threads.
//
// Patterns: literal segments, "{name}" for one segment and a trailing
// "{*name}" for the rest of the path; a literal segment wins over a
// parameter, a parameter over the wildcard. Two routes with the same path and
// method, or two names for one parameter position, are programming errors and
// throw std::logic_error while the router is put together.
#pragma once

#include "server/http/request.h"
#include "server/http/response.h"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zq::server::http {

using Handler = std::function<boost::asio::awaitable<Response>(Request&)>;
// Runs around a handler; `next` is the wrapped handler.
using Layer = std::function<boost::asio::awaitable<Response>(Request&, const Handler& next)>;

inline constexpr std::size_t kDefaultBodyLimit = 2 * 1024 * 1024;

struct RouteOptions {
  std::size_t body_limit = kDefaultBodyLimit;  // larger bodies answer 413
};

class Service;

class Router {
 public:
  Router& route(std::string_view method, std::string_view path, Handler handler, RouteOptions options = {});
  Router& get(std::string_view path, Handler h, RouteOptions o = {}) { return route("GET", path, std::move(h), o); }
  Router& post(std::string_view path, Handler h, RouteOptions o = {}) { return route("POST", path, std::move(h), o); }
  Router& put(std::string_view path, Handler h, RouteOptions o = {}) { return route("PUT", path, std::move(h), o); }
  Router& patch(std::string_view path, Handler h, RouteOptions o = {}) { return route("PATCH", path, std::move(h), o); }
  Router& del(std::string_view path, Handler h, RouteOptions o = {}) { return route("DELETE", path, std::move(h), o); }

  // Takes every route of `other`; a path known to both gets the methods of both.
  Router& merge(Router other);
  // Takes every route of `other` under `prefix` ("/api"); "/" becomes the prefix itself.
  Router& nest(std::string_view prefix, Router other);
  // Wraps every route added so far, including its answer to an unknown method.
  Router& layer(const Layer& layer);
  // Answers requests whose path matches no route.
  Router& fallback(Handler handler);

  std::shared_ptr<const Service> build() &&;

 private:
  struct Endpoint {
    std::string method;
    Handler handler;
    std::size_t body_limit;
  };
  struct PathRoutes {
    std::string path;
    std::vector<Endpoint> methods;
    Handler not_allowed;  // 405 with Allow, wrapped by the same layers
    std::shared_ptr<std::string> allow;
  };
  friend class Service;

  PathRoutes& entry_for(const std::string& path);
  void add_endpoint(PathRoutes& entry, Endpoint endpoint);

  std::vector<PathRoutes> paths_;
  Handler fallback_;
};

class Service {
 public:
  struct Match {
    const Handler* handler = nullptr;
    std::vector<std::pair<std::string, std::string>> params;
    std::size_t body_limit = kDefaultBodyLimit;
  };

  ~Service();
  // Always yields a handler: the route's, its 405 answer, the fallback or an empty 404.
  // HEAD runs the GET handler when the route has no HEAD of its own.
  Match find(std::string_view method, std::string_view path) const;

 private:
  friend class Router;
  struct Impl;
  explicit Service(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zq::server::http
