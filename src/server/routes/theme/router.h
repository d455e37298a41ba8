// Theme routes under /theme: the user's themes in the theme file and the
// pictures their decorations show. Stateless beyond the data directory.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::theme {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::theme
