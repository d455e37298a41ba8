// Counting, searching, listing and clearing a workspace's stored summaries,
// and reading one module summary. No provider call, no file access.
#include "db/models/knowledge_graph.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/knowledge_graph/handlers.h"
#include "server/routes/path_input.h"

#include <boost/describe.hpp>

#include <algorithm>

namespace zq::server::routes::knowledge_graph {

using db::models::KgFileSummary;
using db::models::KgKeyword;
using db::models::KgModuleSummary;

namespace {

// Carries the one parameter shared by status, both list routes, the single module read and clear.
// Boost.Describe sees only the members listed in the macro below, so a new field has to be added
// in both places.
struct KgWorkspaceQuery {
  std::string workspace_dir;
};
BOOST_DESCRIBE_STRUCT(KgWorkspaceQuery, (), (workspace_dir))

struct KgSearchQuery {
  std::string workspace_dir;
  std::string q;
};
BOOST_DESCRIBE_STRUCT(KgSearchQuery, (), (workspace_dir, q))

struct KgSearchResult {
  // Every row the keyword search returned, including rows whose target could not be loaded, so
  // this list may name targets that the two lists below lack.
  std::vector<KgKeyword> keyword_hits;
  std::vector<KgModuleSummary> matched_modules;
  std::vector<KgFileSummary> matched_files;
};
BOOST_DESCRIBE_STRUCT(KgSearchResult, (), (keyword_hits, matched_modules, matched_files))

struct KgCleared {
  // These counts reach the client only when all three deletes succeed; on a failure the error is
  // returned in their place.
  std::int64_t files_deleted = 0;
  std::int64_t modules_deleted = 0;
  std::int64_t keywords_deleted = 0;
};
BOOST_DESCRIBE_STRUCT(KgCleared, (), (files_deleted, modules_deleted, keywords_deleted))

void query_routes_add_once(std::vector<std::string>& ids, const std::string& id) {
  // Keeps the order of first appearance: adding "a", "b", "a" leaves "a", "b". The scan is linear,
  // so the cost grows with the number of distinct ids already kept.
  if (std::ranges::find(ids, id) == ids.end()) ids.push_back(id);
}

}  // namespace

awaitable<http::Response> kg_status(const AppState& state, http::Request& req) {
  auto query = http::query<KgWorkspaceQuery>(req);
  if (!query) co_return std::move(query.error());
  if (auto refusal = refuse_nul({{"workspace_dir", query->workspace_dir}})) co_return std::move(*refusal);
  // The lambda captures by reference, which holds because query lives in this coroutine's frame
  // and the operation is awaited before the frame ends. The status comes back as a plain value, so
  // there is no database error branch here.
  auto op = blocking([&] { return db::models::KgStatus::for_workspace(state.db.pool(), query->workspace_dir); });
  co_return ok(co_await std::move(op));
}

awaitable<http::Response> kg_search(const AppState& state, http::Request& req) {
  auto query = http::query<KgSearchQuery>(req);
  if (!query) co_return std::move(query.error());
  if (auto refusal = refuse_nul({{"workspace_dir", query->workspace_dir}})) co_return std::move(*refusal);
  // The search and all the lookups that follow run inside one blocking job. Only a failure of the
  // search itself becomes an error reply.
  auto op = blocking([&]() -> std::expected<KgSearchResult, db::DbError> {
    auto hits = KgKeyword::search(state.db.pool(), query->workspace_dir, query->q);
    if (!hits) return std::unexpected(hits.error());
    KgSearchResult out;
    std::vector<std::string> files, modules;
    for (const auto& hit : *hits) {
      // Several keywords can point at one target, so ids are collected once each: hits on file a,
      // file a and module m load one file row and one module row. A hit of another type stays in
      // keyword_hits alone.
      if (hit.target_type == "file") query_routes_add_once(files, hit.target_id);
      else if (hit.target_type == "module") query_routes_add_once(modules, hit.target_id);
    }
    // A target that is gone or unreadable only shortens its list.
    for (const auto& id : modules)
      if (auto row = KgModuleSummary::find(state.db.pool(), query->workspace_dir, id); row && *row)
        out.matched_modules.push_back(std::move(**row));
    // The outer test of row asks whether the lookup worked, the inner one whether a row was found;
    // both must hold before the double dereference.
    for (const auto& id : files)
      if (auto row = KgFileSummary::find(state.db.pool(), query->workspace_dir, id); row && *row)
        out.matched_files.push_back(std::move(**row));
    // The hits can be moved out because the target ids were copied into files and modules.
    out.keyword_hits = std::move(*hits);
    return out;
  });
  auto result = co_await std::move(op);
  if (!result) co_return ApiError(result.error()).into_response();
  co_return ok(std::move(*result));
}

awaitable<http::Response> list_modules(const AppState& state, http::Request& req) {
  auto query = http::query<KgWorkspaceQuery>(req);
  if (!query) co_return std::move(query.error());
  if (auto refusal = refuse_nul({{"workspace_dir", query->workspace_dir}})) co_return std::move(*refusal);
  // The directory text is passed on unchanged, so it has to be the same text that was given when
  // the summaries were stored.
  auto op = blocking([&] { return KgModuleSummary::find_by_workspace(state.db.pool(), query->workspace_dir); });
  auto rows = co_await std::move(op);
  if (!rows) co_return ApiError(rows.error()).into_response();
  co_return ok(std::move(*rows));
}

awaitable<http::Response> get_module(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto query = http::query<KgWorkspaceQuery>(req);
  if (!query) co_return std::move(query.error());
  if (auto refusal = refuse_nul({{"workspace_dir", query->workspace_dir}})) co_return std::move(*refusal);
  // Both parts of the key are needed, as a module id is looked up within its workspace.
  auto op = blocking([&] { return KgModuleSummary::find(state.db.pool(), query->workspace_dir, *id); });
  auto row = co_await std::move(op);
  if (!row) co_return ApiError(row.error()).into_response();
  // An id with no row is not treated as an error: the lookup yields an optional inside its result,
  // and that optional goes to ok even when it is empty.
  co_return ok(std::move(*row));
}

awaitable<http::Response> list_file_summaries(const AppState& state, http::Request& req) {
  auto query = http::query<KgWorkspaceQuery>(req);
  if (!query) co_return std::move(query.error());
  if (auto refusal = refuse_nul({{"workspace_dir", query->workspace_dir}})) co_return std::move(*refusal);
  // These are the same rows that module summaries are built from, so a file absent here adds
  // nothing to its module's summary.
  auto op = blocking([&] { return KgFileSummary::find_by_workspace(state.db.pool(), query->workspace_dir); });
  auto rows = co_await std::move(op);
  if (!rows) co_return ApiError(rows.error()).into_response();
  co_return ok(std::move(*rows));
}

awaitable<http::Response> clear_kg(const AppState& state, http::Request& req) {
  auto query = http::query<KgWorkspaceQuery>(req);
  if (!query) co_return std::move(query.error());
  if (auto refusal = refuse_nul({{"workspace_dir", query->workspace_dir}})) co_return std::move(*refusal);
  // Three statements, each committed alone: a failure keeps what the earlier
  // ones removed. Node embeddings stay.
  auto op = blocking([&]() -> std::expected<KgCleared, db::DbError> {
    const auto& ws = query->workspace_dir;
    KgCleared out;
    // The order decides what a failure leaves behind: if the module delete fails, the file
    // summaries are already gone while module summaries and keywords remain. A repeated call can
    // finish the work, but its file count then covers only rows present at that time.
    auto files = KgFileSummary::delete_by_workspace(state.db.pool(), ws);
    if (!files) return std::unexpected(files.error());
    out.files_deleted = *files;
    auto modules = KgModuleSummary::delete_by_workspace(state.db.pool(), ws);
    if (!modules) return std::unexpected(modules.error());
    out.modules_deleted = *modules;
    auto keywords = KgKeyword::delete_by_workspace(state.db.pool(), ws);
    if (!keywords) return std::unexpected(keywords.error());
    out.keywords_deleted = *keywords;
    return out;
  });
  auto cleared = co_await std::move(op);
  if (!cleared) co_return ApiError(cleared.error()).into_response();
  co_return ok(*cleared);
}

}  // namespace zq::server::routes::knowledge_graph
