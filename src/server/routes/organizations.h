// The organization, member and invitation routes: thin proxies of the shared
// service, one call each on behalf of the signed-in user, its record relayed
// as `data`. Nothing is stored locally; two creations send an analytics
// event. Stateless beyond AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::organizations {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::organizations
