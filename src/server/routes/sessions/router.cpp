/*
 * Builds the /sessions route tree: collection routes, and below them the routes of a single
 * session.
 */
#include "server/routes/sessions/router.h"

#include "server/middleware/model_loaders.h"
#include "server/routes/handler.h"
#include "server/routes/sessions/handlers.h"
#include "server/routes/sessions/queue.h"

namespace zq::server::routes::sessions {

http::Router router(const AppState& state) {
  http::Router one;
  one.get("/", bind<get_session>(state))
      .post("/follow-up", bind<follow_up>(state))
      .post("/reset", bind<reset_process>(state))
      .post("/review", bind<start_review>(state));
  // Wraps only the routes gathered in `one`, whose handlers read the loaded Session. The queue
  // routes are nested separately and lie outside this layer.
  one.layer(middleware::load_session_middleware(state.db));

  http::Router all;
  all.get("/", bind<get_sessions>(state))
      .post("/", bind<create_session>(state))
      .post("/switch-executor", bind<switch_executor>(state))
      .nest("/{session_id}", std::move(one))
      .nest("/{session_id}/queue", queue::router(state));

  http::Router r;
  r.nest("/sessions", std::move(all));
  return r;
}

}  // namespace zq::server::routes::sessions
