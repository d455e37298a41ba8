// Token accounting routes under /tokens: usage records, totals, grouped
// totals and anomalies, model prices, budget policies, the budget check,
// scenario detection, strategy snapshots, the usage analysis and the weekly
// report. Stateless beyond AppState; scenario detection touches no database.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::tokens {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::tokens
