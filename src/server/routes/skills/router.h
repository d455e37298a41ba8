// The skill routes under /skills: the collection routes and, nested at
// /{skill_id}, the routes of one skill. Literal segments win over the skill
// id, so a skill named like a collection word is not reachable per skill.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::skills {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::skills
