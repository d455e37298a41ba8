/*
 * Keeps at most one waiting message per session and answers each request with the resulting queue
 * status. The handlers share the deployment's queue, from which the exit handling of a finished
 * run takes the message to start it. Sending now is the same queueing followed by an interrupt, so
 * the message still starts through that exit handling and not from here.
 */
#include "server/routes/sessions/queue.h"

#include "db/models/session.h"
#include "server/http/extract.h"
#include "server/middleware/model_loaders.h"
#include "server/reply.h"
#include "server/routes/handler.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace zq::server::routes::sessions::queue {

using boost::asio::awaitable;
using db::models::Session;
using services::queued_message::QueueStatus;

// A body without `message` or `executor_profile_id` is refused before the queue is touched, so a
// message queued earlier survives it. `image_ids` may be left out and is then reported as null.
struct QueueMessageRequest {
  std::string message;
  executors::ExecutorProfileId executor_profile_id;
  std::optional<std::vector<std::string>> image_ids;
};
BOOST_DESCRIBE_STRUCT(QueueMessageRequest, (), (message, executor_profile_id, image_ids))

namespace {

void track_queue_event(const AppState& state, const std::string& event, const Session& session) {
  state.analytics.track_if_analytics_allowed(
      event, {{"session_id", session.id.to_string()}, {"workspace_id", session.workspace_id.to_string()}});
}

// Stored before anything else happens, so the exit handling of a run that
// ends meanwhile finds it.
services::queued_message::QueuedMessage store_message(const AppState& state, const Session& session,
                                                      QueueMessageRequest body) {
  // Replaces a message that is already waiting: after "first" and then "second", just "second" is
  // left. The body is taken by value, so its parts can be moved into the queue.
  return state.queued_messages->queue_message(
      session.id, {std::move(body.message), std::move(body.executor_profile_id), std::move(body.image_ids)});
}

awaitable<http::Response> get_queue_status(const AppState& state, http::Request& req) {
  co_return ok(QueueStatus::from(state.queued_messages->get_queued(req.extensions.get<Session>()->id)));
}

awaitable<http::Response> queue_message(const AppState& state, http::Request& req) {
  // A copy, so the session stays at hand for the event after the body has been read from the same
  // request.
  const Session session = *req.extensions.get<Session>();
  auto body = http::json_body<QueueMessageRequest>(req);
  if (!body) co_return std::move(body.error());
  auto queued = store_message(state, session, std::move(*body));
  track_queue_event(state, "follow_up_queued", session);
  co_return ok(QueueStatus(services::queued_message::queue_status::Queued{std::move(queued)}));
}

awaitable<http::Response> cancel_queued_message(const AppState& state, http::Request& req) {
  const Session session = *req.extensions.get<Session>();
  // The result is dropped on purpose: cancelling with nothing queued is no error, and it still
  // sends the event and answers with an empty queue.
  state.queued_messages->take_queued(session.id);
  track_queue_event(state, "follow_up_queue_cancelled", session);
  co_return ok(QueueStatus(services::queued_message::queue_status::Empty{}));
}

awaitable<http::Response> send_now(const AppState& state, http::Request& req) {
  const Session session = *req.extensions.get<Session>();
  auto body = http::json_body<QueueMessageRequest>(req);
  if (!body) co_return std::move(body.error());
  auto queued = store_message(state, session, std::move(*body));
  auto interrupting = state.containers->interrupt_for_send_now(session.id);
  // A failed interrupt does not fail the request. The message is already stored and waits for the
  // run to end by itself, so the answer is still "queued".
  if (auto interrupted = co_await std::move(interrupting); !interrupted)
    spdlog::warn("send-now: interrupt failed for session {} (message still queued): {}", session.id.to_string(),
                 interrupted.error().to_string());
  track_queue_event(state, "follow_up_send_now", session);
  co_return ok(QueueStatus(services::queued_message::queue_status::Queued{std::move(queued)}));
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router r;
  r.get("/", bind<get_queue_status>(state))
      .post("/", bind<queue_message>(state))
      .del("/", bind<cancel_queued_message>(state))
      .post("/send-now", bind<send_now>(state));
  // The handlers dereference the session without a check, so every route of this router needs this
  // layer in front of it. It also answers 404 for an unknown session.
  r.layer(middleware::load_session_middleware(state.db));
  return r;
}

}  // namespace zq::server::routes::sessions::queue
