// The handlers of the knowledge-graph routes, for the route table. Each takes
// the shared state and the request; statements and file work run on the
// blocking pool, and provider calls are awaited one at a time.
#pragma once

#include "server/app_state.h"
#include "server/http/request.h"
#include "server/http/response.h"

#include <boost/asio/awaitable.hpp>

namespace zq::server::routes::knowledge_graph {

using boost::asio::awaitable;

// Summary routes.
awaitable<http::Response> discover_structure(const AppState& state, http::Request& req);
awaitable<http::Response> extract_skeletons(const AppState& state, http::Request& req);
awaitable<http::Response> summarize_file(const AppState& state, http::Request& req);
awaitable<http::Response> summarize_module(const AppState& state, http::Request& req);
awaitable<http::Response> build_kg(const AppState& state, http::Request& req);
awaitable<http::Response> update_kg(const AppState& state, http::Request& req);

// Query routes.
awaitable<http::Response> kg_status(const AppState& state, http::Request& req);
awaitable<http::Response> kg_search(const AppState& state, http::Request& req);
awaitable<http::Response> list_modules(const AppState& state, http::Request& req);
awaitable<http::Response> get_module(const AppState& state, http::Request& req);
awaitable<http::Response> list_file_summaries(const AppState& state, http::Request& req);
awaitable<http::Response> clear_kg(const AppState& state, http::Request& req);

// PageIndex routes.
awaitable<http::Response> pageindex_build(const AppState& state, http::Request& req);
awaitable<http::Response> pageindex_incremental(const AppState& state, http::Request& req);
awaitable<http::Response> pageindex_search(const AppState& state, http::Request& req);
awaitable<http::Response> pageindex_patch(const AppState& state, http::Request& req);
awaitable<http::Response> check_freshness(const AppState& state, http::Request& req);
awaitable<http::Response> reindex_files(const AppState& state, http::Request& req);

}  // namespace zq::server::routes::knowledge_graph
