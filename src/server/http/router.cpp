/*
 * Collects routes as a flat list of path patterns and compiles them into a tree of segments that
 * requests are matched against. While routers are put together, paths are compared as text; build
 * then moves the list into Service::Impl, completes the Allow texts and inserts each path into the
 * tree, where conflicts between different patterns show up. The tree and the results of find point
 * into that list, so it must not change after build and the Service must outlive the handlers it
 * gave out.
 */
#include "server/http/router.h"

#include <boost/container/small_vector.hpp>

#include <map>
#include <stdexcept>

namespace zq::server::http {

namespace {

using boost::asio::awaitable;

enum class SegmentKind { literal, param, wildcard };

struct Segment {
  SegmentKind kind;
  std::string text;  // the literal, or the parameter's name
};

// Held inline: a request's path rarely has more segments, and routing runs on every request.
using Segments = boost::container::small_vector<std::string_view, 16>;

// Needs a path that begins with '/'; both callers check that first. Empty segments are kept: "/"
// gives one empty segment and "/a/" gives "a" and "", so a trailing slash makes a different path.
// The views point into the caller's string.
Segments split_path(std::string_view path) {
  Segments out;
  path.remove_prefix(1);  // the leading '/'
  for (;;) {
    auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    path.remove_prefix(slash + 1);
  }
}

// Turns a pattern into segments: "/a/{x}/{*rest}" gives literal a, param x, wildcard rest. Braces
// must enclose a whole segment, so "a{b}" throws, as do "{}" and "{*}" for their empty names.
std::vector<Segment> parse_pattern(std::string_view pattern) {
  if (pattern.empty() || pattern.front() != '/')
    throw std::logic_error("route path must begin with '/': " + std::string(pattern));
  std::vector<Segment> out;
  auto parts = split_path(pattern);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto p = parts[i];
    if (p.size() >= 2 && p.front() == '{' && p.back() == '}') {
      auto name = p.substr(1, p.size() - 2);
      bool wildcard = !name.empty() && name.front() == '*';
      if (wildcard) name.remove_prefix(1);
      if (name.empty()) throw std::logic_error("empty parameter name in route " + std::string(pattern));
      if (wildcard && i + 1 != parts.size())
        throw std::logic_error("a wildcard must be the last segment: " + std::string(pattern));
      out.push_back({wildcard ? SegmentKind::wildcard : SegmentKind::param, std::string(name)});
    } else {
      if (p.find_first_of("{}") != std::string_view::npos)
        throw std::logic_error("malformed segment in route " + std::string(pattern));
      out.push_back({SegmentKind::literal, std::string(p)});
    }
  }
  return out;
}

awaitable<Response> not_found(Request&) { co_return Response::empty(404); }

}  // namespace

// ---- Router ------------------------------------------------------------------

Router::PathRoutes& Router::entry_for(const std::string& path) {
  for (auto& e : paths_)
    if (e.path == path) return e;
  parse_pattern(path);  // refuse a malformed pattern where it is written
  // The 405 handler exists before the path's methods are all known, so it shares this string,
  // which build fills in. Layers may wrap the handler meanwhile without losing the link.
  auto allow = std::make_shared<std::string>();
  Handler not_allowed = [allow](Request&) -> awaitable<Response> {
    auto r = Response::empty(405);
    r.headers.set("Allow", *allow);
    co_return r;
  };
  paths_.push_back({path, {}, std::move(not_allowed), allow});
  return paths_.back();
}

void Router::add_endpoint(PathRoutes& entry, Endpoint endpoint) {
  for (const auto& e : entry.methods)
    if (e.method == endpoint.method)
      throw std::logic_error("overlapping route: " + endpoint.method + " " + entry.path);
  entry.methods.push_back(std::move(endpoint));
}

// The reference from entry_for points into paths_ and is used up at once; adding another path
// could invalidate it.
Router& Router::route(std::string_view method, std::string_view path, Handler handler, RouteOptions options) {
  add_endpoint(entry_for(std::string(path)), {std::string(method), std::move(handler), options.body_limit});
  return *this;
}

Router& Router::merge(Router other) {
  for (auto& p : other.paths_) {
    bool known = false;
    for (const auto& e : paths_) known = known || e.path == p.path;
    if (!known) {
      // An unknown path moves over whole, with its layered 405 handler. For a known path only the
      // endpoints move, and this router's 405 answer stays.
      paths_.push_back(std::move(p));
      continue;
    }
    auto& mine = entry_for(p.path);
    for (auto& m : p.methods) add_endpoint(mine, std::move(m));
  }
  if (other.fallback_) {
    if (fallback_) throw std::logic_error("cannot merge two routers that both have a fallback");
    fallback_ = std::move(other.fallback_);
  }
  return *this;
}

Router& Router::nest(std::string_view prefix, Router other) {
  if (prefix.size() < 2 || prefix.front() != '/' || prefix.back() == '/')
    throw std::logic_error("nest prefix must look like \"/name\": " + std::string(prefix));
  if (other.fallback_) throw std::logic_error("a nested router cannot have a fallback");
  // Renamed before merge, so that paths are compared in full: under "/api", "/health" becomes
  // "/api/health" and "/" becomes "/api", without a trailing slash.
  for (auto& p : other.paths_) p.path = p.path == "/" ? std::string(prefix) : std::string(prefix) + p.path;
  return merge(std::move(other));
}

Router& Router::layer(const Layer& layer) {
  auto wrap = [&layer](Handler& h) {
    // Copies the layer, as the caller's may be gone by the time a request comes. The old handler
    // moves inside, so the layer added last runs first. `inner` is passed by reference and lives
    // as long as the stored handler.
    h = [layer, inner = std::move(h)](Request& req) { return layer(req, inner); };
  };
  for (auto& p : paths_) {
    for (auto& m : p.methods) wrap(m.handler);
    wrap(p.not_allowed);
  }
  if (fallback_) wrap(fallback_);
  return *this;
}

Router& Router::fallback(Handler handler) {
  fallback_ = std::move(handler);
  return *this;
}

// ---- Service -------------------------------------------------------------------

struct Service::Impl {
  // One position in a path. It has a single parameter name, so "/t/{id}/a" and "/t/{task_id}/b"
  // clash although they differ further on. A wildcard is kept on the node before it, as it takes
  // all that follows.
  struct Node {
    // The transparent comparison looks up a string_view without building a string.
    std::map<std::string, std::unique_ptr<Node>, std::less<>> literals;
    std::string param_name;
    std::unique_ptr<Node> param;
    std::string wildcard_name;
    const Router::PathRoutes* wildcard = nullptr;
    const Router::PathRoutes* entry = nullptr;
  };

  std::vector<Router::PathRoutes> paths;
  Handler fallback;
  Node root;

  void insert(const Router::PathRoutes& routes) {
    auto clash = [&] { return std::logic_error("conflicting route: " + routes.path); };
    Node* node = &root;
    for (const auto& seg : parse_pattern(routes.path)) {
      switch (seg.kind) {
        case SegmentKind::literal: {
          auto& child = node->literals[seg.text];
          if (!child) child = std::make_unique<Node>();
          node = child.get();
          break;
        }
        case SegmentKind::param:
          if (!node->param) {
            node->param = std::make_unique<Node>();
            node->param_name = seg.text;
          } else if (node->param_name != seg.text) {
            throw clash();
          }
          node = node->param.get();
          break;
        case SegmentKind::wildcard:
          if (node->wildcard) throw clash();
          node->wildcard_name = seg.text;
          node->wildcard = &routes;
          return;
      }
    }
    if (node->entry) throw clash();
    node->entry = &routes;
  }

  // Walks the tree depth first and returns to the next kind of segment when a branch finds
  // nothing. A failed branch leaves params as it found them. Segments are compared as sent and
  // decoded only when captured, so "%2F" never splits a segment.
  const Router::PathRoutes* match(const Node& node, const Segments& segs, std::size_t i,
                                  std::vector<std::pair<std::string, std::string>>& params) const {
    if (i == segs.size()) return node.entry;
    if (auto it = node.literals.find(segs[i]); it != node.literals.end())
      if (auto* found = match(*it->second, segs, i + 1, params)) return found;
    // An empty segment is no parameter value: "/t/" does not match "/t/{id}".
    if (node.param && !segs[i].empty()) {
      params.emplace_back(node.param_name, percent_decode(segs[i]));
      if (auto* found = match(*node.param, segs, i + 1, params)) return found;
      params.pop_back();
    }
    if (node.wildcard) {
      std::string rest;
      for (std::size_t j = i; j < segs.size(); ++j) {
        if (j > i) rest += '/';
        rest += segs[j];
      }
      if (!rest.empty()) {
        params.emplace_back(node.wildcard_name, percent_decode(rest));
        return node.wildcard;
      }
    }
    return nullptr;
  }
};

Service::Service(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because the header only declares Impl, and unique_ptr needs the whole type to
// delete it.
Service::~Service() = default;

std::shared_ptr<const Service> Router::build() && {
  auto impl = std::make_unique<Service::Impl>();
  // Moved to its final place before insert takes pointers to its elements.
  impl->paths = std::move(paths_);
  impl->fallback = fallback_ ? std::move(fallback_) : Handler(not_found);
  for (auto& p : impl->paths) {
    std::string allow;
    bool has_get = false, has_head = false;
    for (const auto& m : p.methods) {
      if (!allow.empty()) allow += ',';
      allow += m.method;
      has_get = has_get || m.method == "GET";
      has_head = has_head || m.method == "HEAD";
    }
    // find lets GET answer HEAD, so Allow names it too: GET and POST give "GET,POST,HEAD".
    if (has_get && !has_head) allow += ",HEAD";
    *p.allow = std::move(allow);
    impl->insert(p);
  }
  // The constructor is private, which make_shared could not reach.
  return std::shared_ptr<const Service>(new Service(std::move(impl)));
}

Service::Match Service::find(std::string_view method, std::string_view path) const {
  Match m;
  if (path.empty() || path.front() != '/') {
    m.handler = &impl_->fallback;
    return m;
  }
  auto segs = split_path(path);
  const auto* routes = impl_->match(impl_->root, segs, 0, m.params);
  if (!routes) {
    m.params.clear();
    m.handler = &impl_->fallback;
    return m;
  }
  const Router::Endpoint* get = nullptr;
  // The whole list is searched before GET stands in for HEAD, so a HEAD route of its own wins
  // wherever it was added.
  for (const auto& e : routes->methods) {
    if (e.method == method) {
      m.handler = &e.handler;
      m.body_limit = e.body_limit;
      return m;
    }
    if (e.method == "GET") get = &e;
  }
  if (method == "HEAD" && get) {
    m.handler = &get->handler;
    m.body_limit = get->body_limit;
    return m;
  }
  // The path matched but the method did not; body_limit keeps its default.
  m.handler = &routes->not_allowed;
  return m;
}

}  // namespace zq::server::http
