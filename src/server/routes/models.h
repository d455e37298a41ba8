// Model routes under /models: the models each agent can be given, the
// user's own models added and removed. Every change goes through the model
// registry's one serialised change (copy, change, save, reload), so two
// requests never lose each other's model. Stateless beyond the registry.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::models {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::models
