// The repository routes under /repos: register or create a repository, read
// and change its settings, list repositories, read a repository's remotes and
// branches, search its files and browse its folders. Immutable once built;
// handlers share the AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::repo {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::repo
