/*
 * Builds small routers and checks what their Service finds, mostly by running the handler found
 * and comparing status and body. Each route answers with its own text, so the body tells which
 * route won. Other tests look at the Match itself for parameters, limits and handler identity, or
 * expect a throw while routes are put together.
 */
#include "server/http/router.h"

#include "utils/async/runtime.h"

#include <gtest/gtest.h>

namespace zq::server::http {
namespace {

using boost::asio::awaitable;

// The coroutine reads `text` from the closure when it runs, so the Handler must still exist then;
// in these tests the Service holds it.
Handler answer(std::string text) {
  return [text](Request&) -> awaitable<Response> { co_return Response::text(200, text); };
}

// Runs what the service finds for method + path and returns status and body.
std::pair<unsigned, std::string> call(const Service& s, std::string method, std::string path) {
  auto m = s.find(method, path);
  Request req;
  req.method = method;
  req.target = path;
  req.params = m.params;
  auto res = utils::block_on((*m.handler)(req));
  // An answer without a string body reads as "", so such answers are told apart by status.
  auto* body = std::get_if<std::string>(&res.body);
  return {res.status, body ? *body : ""};
}

TEST(Router, LiteralBeatsParameterAndParameterBeatsWildcard) {
  Router r;
  r.get("/api/tasks/{task_id}", answer("task"))
      .get("/api/tasks/stream", answer("stream"))
      .get("/api/files/{*path}", answer("file"))
      .get("/api/files/{id}/meta", answer("meta"));
  auto s = std::move(r).build();
  // The literal was added after the parameter: precedence comes from the kind of segment, not from
  // the order of registration.
  EXPECT_EQ(call(*s, "GET", "/api/tasks/stream").second, "stream");
  EXPECT_EQ(call(*s, "GET", "/api/tasks/42").second, "task");
  EXPECT_EQ(call(*s, "GET", "/api/files/7/meta").second, "meta");
  // No route under {id} takes "other", so matching falls back to the wildcard.
  EXPECT_EQ(call(*s, "GET", "/api/files/7/other").second, "file");
  // The trailing slash leaves an empty segment, which a parameter refuses. Below, the path ends on
  // a node that only leads to other routes.
  EXPECT_EQ(call(*s, "GET", "/api/tasks/").first, 404u);
  EXPECT_EQ(call(*s, "GET", "/api/tasks").first, 404u);
}

TEST(Router, ParametersArePercentDecoded) {
  Router r;
  r.get("/a/{x}/b/{*rest}", answer("ok"));
  auto s = std::move(r).build();
  auto m = s->find("GET", "/a/one%20two/b/c/d%2Fe");
  ASSERT_EQ(m.params.size(), 2u);
  EXPECT_EQ(m.params[0], (std::pair<std::string, std::string>{"x", "one two"}));
  // The path is split before it is decoded, so the slash from "%2F" lands inside the value.
  EXPECT_EQ(m.params[1], (std::pair<std::string, std::string>{"rest", "c/d/e"}));
  // Equal pointers show that both paths reach the fallback, without running it.
  EXPECT_EQ(s->find("GET", "/a/x/b/").handler, s->find("GET", "/nowhere").handler) << "empty wildcard";
}

TEST(Router, UnknownMethodOnKnownPathIs405AndHeadRunsGet) {
  Router r;
  r.get("/x", answer("got")).post("/x", answer("posted"));
  auto s = std::move(r).build();
  EXPECT_EQ(call(*s, "DELETE", "/x").first, 405u);
  // The GET body comes back whole, since leaving it out for HEAD is the writer's part.
  EXPECT_EQ(call(*s, "HEAD", "/x").second, "got");
  auto m = s->find("DELETE", "/x");
  Request req;
  auto res = utils::block_on((*m.handler)(req));
  EXPECT_EQ(res.headers.get("Allow").value_or(""), "GET,POST,HEAD");
}

TEST(Router, NestMergeAndConflicts) {
  Router inner;
  inner.get("/", answer("root")).get("/health", answer("health"));
  Router other;
  other.post("/health", answer("post"));
  Router top;
  top.nest("/api", std::move(inner));
  // The second nest meets "/api/health" again and adds POST to it.
  top.nest("/api", std::move(other));
  auto s = std::move(top).build();
  EXPECT_EQ(call(*s, "GET", "/api").second, "root");
  EXPECT_EQ(call(*s, "GET", "/api/health").second, "health");
  EXPECT_EQ(call(*s, "POST", "/api/health").second, "post");

  Router a, b;
  a.get("/same", answer("a"));
  b.get("/same", answer("b"));
  EXPECT_THROW(a.merge(std::move(b)), std::logic_error);
  Router c;
  c.get("/t/{id}", answer("1")).post("/t/{task_id}", answer("2"));
  // The two patterns differ as text, so adding them succeeds; only the tree built here sees that
  // they share a position.
  EXPECT_THROW(std::move(c).build(), std::logic_error) << "two names for one parameter position";
  Router d;
  EXPECT_THROW(d.get("/x/{*rest}/y", answer("")), std::logic_error);
  // The same router serves again, as a refused pattern is thrown out before anything is stored.
  EXPECT_THROW(d.get("no-slash", answer("")), std::logic_error);
}

TEST(Router, LayersWrapRoutesAddedBeforeThemIncludingTheir405) {
  Layer tag = [](Request& req, const Handler& next) -> awaitable<Response> {
    auto res = co_await next(req);
    res.headers.set("X-Layer", "yes");
    co_return res;
  };
  Router r;
  r.get("/before", answer("b"));
  r.layer(tag);
  r.get("/after", answer("a"));
  auto s = std::move(r).build();
  auto run = [&](std::string method, std::string path) {
    auto m = s->find(method, path);
    Request req;
    req.method = method;
    return utils::block_on((*m.handler)(req));
  };
  EXPECT_EQ(run("GET", "/before").headers.get("X-Layer").value_or(""), "yes");
  // PUT has no route here, so this is the 405 answer, wrapped along with the path's handlers.
  EXPECT_EQ(run("PUT", "/before").headers.get("X-Layer").value_or(""), "yes");
  EXPECT_FALSE(run("GET", "/after").headers.contains("X-Layer"));
  // No fallback was set when the layer was applied, and build's own 404 comes later, unwrapped.
  EXPECT_FALSE(run("GET", "/missing").headers.contains("X-Layer"));
}

TEST(Router, PerRouteBodyLimit) {
  Router r;
  r.post("/small", answer("")).post("/big", answer(""), {.body_limit = 50 * 1024 * 1024});
  auto s = std::move(r).build();
  // Without options a route gets the default, whatever its neighbours ask for.
  EXPECT_EQ(s->find("POST", "/small").body_limit, kDefaultBodyLimit);
  EXPECT_EQ(s->find("POST", "/big").body_limit, 50u * 1024 * 1024);
}

}  // namespace
}  // namespace zq::server::http
