// The /api/memory/kg route family: the code knowledge graph's summary routes
// (discover, skeletons, file and module summaries, build and update), its
// query routes (status, keyword search, lists, clear, one module) and the
// index routes bound later. Stateless beyond AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::knowledge_graph {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::knowledge_graph
