// The skill-data routes: a statement run by the skill host against a skill's
// own database, under /skills/{skill_id}/data. Merged beside the skill routes.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::skill_data {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::skill_data
