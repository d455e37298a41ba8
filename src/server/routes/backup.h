// Database backup routes under /backup: the gzip copies of db.sqlite in the
// data directory's "backups" folder listed, taken by hand, staged for restore
// at the next start, and deleted. Every request looks at the folder afresh;
// the running database pool is never paused nor written under. Stateless.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::backup {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::backup
