// Cron job routes under /cron/jobs: jobs listed, created, read, changed and
// deleted, their run history read, and a job run at once by hand through the
// deployment's cron service. Stateless beyond AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::cron {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::cron
