// The folder-picker routes under /filesystem: one directory listed, and git
// repositories found below a directory or the usual places within fixed time
// limits. Every outcome but a bad query string is HTTP 200. Stateless.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::filesystem {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::filesystem
