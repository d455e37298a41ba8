/*
 * Turns a posted event into a one-element list, or takes a posted list as it is, and passes both
 * through one accept step that checks for a skill host and spawns the sender. Bodies are parsed
 * before that check, so a malformed one is refused whether or not a host runs.
 */
#include "server/routes/hooks.h"

#include "server/http/extract.h"
#include "server/routes/handler.h"
#include "services/skills/skills/skill_host.h"
#include "services/skills/skills/skill_host_manager.h"
#include "utils/json/value.h"

#include <boost/asio/this_coro.hpp>
#include <spdlog/spdlog.h>

namespace zq::server::routes::hooks {

using boost::asio::awaitable;

// The emitter's queued events have this form, so its batches are bodies here.
struct EmitHookRequest {
  std::string hook_name;
  utils::json::Value event;    // null is a value; a missing key is refused
  utils::json::Value context;  // likewise
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "EmitHookRequest";
};
BOOST_DESCRIBE_STRUCT(EmitHookRequest, (), (hook_name, event, context))

namespace {

// Looks at the slot again: a host gone since the answer gets nothing.
awaitable<void> hooks_send(std::shared_ptr<services::skills::SkillHostHandle> slot, std::vector<EmitHookRequest> events,
                           bool batch) {
  // The whole list goes to the manager fetched here; a host put in the slot halfway through gets
  // none of it.
  auto manager = slot->manager();
  if (!manager) co_return;
  for (auto& e : events) {
    auto sending = manager->emit_hook(e.hook_name, e.event, e.context);
    auto sent = co_await std::move(sending);
    // A failed event ends in the log and not in an answer, and the loop goes on to the events
    // after it.
    if (sent) continue;
    if (batch) spdlog::warn("Batch hook emission failed for {}: {}", e.hook_name, sent.error().message());
    else spdlog::warn("Hook emission failed for {}: {}", e.hook_name, sent.error().message());
  }
}

awaitable<http::Response> hooks_accept(const AppState& state, std::vector<EmitHookRequest> events, bool batch) {
  // This holds for an empty batch too: `[]` gives 503 without a host and 202 with one.
  if (!state.skill_host->manager()) co_return http::Response::empty(503);
  auto executor = co_await boost::asio::this_coro::executor;
  // The task gets its own reference to the slot and owns the events, because the request and its
  // body may be gone before the last event is sent.
  state.background->spawn(executor, hooks_send(state.skill_host, std::move(events), batch),
                          batch ? "batch hook emission" : "hook emission");
  co_return http::Response::empty(202);
}

awaitable<http::Response> emit_hook(const AppState& state, http::Request& req) {
  auto body = http::json_body<EmitHookRequest>(req);
  if (!body) co_return std::move(body.error());
  std::vector<EmitHookRequest> one;
  one.push_back(std::move(*body));
  auto accepting = hooks_accept(state, std::move(one), false);
  co_return co_await std::move(accepting);
}

awaitable<http::Response> emit_hook_batch(const AppState& state, http::Request& req) {
  auto body = http::json_body<std::vector<EmitHookRequest>>(req);
  if (!body) co_return std::move(body.error());
  auto accepting = hooks_accept(state, std::move(*body), true);
  co_return co_await std::move(accepting);
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router inner;
  inner.post("/emit", bind<emit_hook>(state)).post("/emit-batch", bind<emit_hook_batch>(state));
  http::Router r;
  r.nest("/hooks", std::move(inner));
  return r;
}

}  // namespace zq::server::routes::hooks
