// AI interaction log routes under /ai-logs: the events listed with filters,
// recorded one at a time or in a batch, read by trace, counted, and deleted
// by age. Thin handlers over the log's records; stateless beyond AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::ai_logs {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::ai_logs
