/*
 * Answers the three set-up routes by passing each request to the set-up services with what they
 * need from the state. The check and the recommendations reply once with an ok envelope. The
 * installation runs as a background task whose messages go through a bounded channel into an event
 * stream, so its reply begins before the work is over. A body or query that does not parse is
 * answered with its own error before any service is called.
 */
#include "server/routes/setup.h"

#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "services/app/setup/agents.h"
#include "services/app/setup/environment.h"
#include "services/app/setup/install.h"
#include "utils/async/runtime.h"

#include <boost/asio/this_coro.hpp>

namespace zq::server::routes::setup {

using boost::asio::awaitable;
namespace svc = services::setup;

namespace {

// The install task's events, in order, until the task and its sender are gone.
class InstallEvents final : public utils::Stream<std::string> {
 public:
  explicit InstallEvents(utils::BoundedReceiver<std::string> rx) : rx_(std::move(rx)) {}
  awaitable<std::optional<std::string>> next() override { return rx_.receive(); }

 private:
  utils::BoundedReceiver<std::string> rx_;
};

awaitable<http::Response> environment_check(const AppState& state, http::Request&) {
  auto op = svc::environment_check(state.setup, state.find_executable);
  auto result = co_await std::move(op);
  co_return ok(std::move(result));
}

awaitable<http::Response> install(const AppState& state, http::Request& req) {
  auto body = http::json_body<svc::InstallBody>(req);
  if (!body) co_return std::move(body.error());
  auto [tx, rx] = utils::bounded_channel<std::string>(svc::kProgressCapacity);
  auto executor = co_await boost::asio::this_coro::executor;
  // The task takes the sender with it, so the stream ends when the task lets go of it. The
  // response keeps the receiving end alone.
  state.background->spawn(executor,
                          svc::run_install(state.setup, state.find_executable, std::move(*body), std::move(tx)),
                          "set-up installation");
  co_return http::Response::sse(std::make_unique<InstallEvents>(std::move(rx)), state.live.sse_keep_alive);
}

awaitable<http::Response> agent_recommendations(const AppState&, http::Request& req) {
  auto q = http::query<svc::AgentRecommendationsQuery>(req);
  if (!q) co_return std::move(q.error());
  co_return ok(svc::get_agent_recommendations(q->network_region));
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router nested;
  nested.get("/environment-check", bind<environment_check>(state))
      .post("/install", bind<install>(state))
      .get("/agent-recommendations", bind<agent_recommendations>(state));
  // The prefix is added by nesting, so the paths above stay relative to /setup.
  http::Router r;
  r.nest("/setup", std::move(nested));
  return r;
}

}  // namespace zq::server::routes::setup
