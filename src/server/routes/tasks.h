// Task routes under /tasks: the board list, title search, counters, one
// task, and creating, updating and deleting tasks with their image links,
// hook events, analytics and background clean-up. Stateless beyond the
// shared services of AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::tasks {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::tasks
