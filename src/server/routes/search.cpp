/*
 * Answers a file search over several repositories named by id. The handler checks the query step
 * by step, loads the repositories from the database on a blocking worker, then hands them to the
 * project service, which searches through the shared file cache. Each failed check ends the
 * request at once, so their order decides which message a caller sees.
 */
#include "server/routes/search.h"

#include "db/models/repo.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/path_input.h"
#include "services/app/project/project_service.h"
#include "services/files/file_search/file_search_cache.h"
#include "utils/text/text.h"

namespace zq::server::routes::search {

namespace {

using boost::asio::awaitable;
using services::file_search::SearchMode;

// The field names are the query keys. Only `mode` may be left out, and it then stays taskform.
struct MultiRepoSearchQuery {
  std::string q;
  SearchMode mode = SearchMode::taskform;
  std::string repo_ids;  // UUIDs separated by commas
  static constexpr std::array<std::string_view, 1> json_optional_keys{"mode"};
};
BOOST_DESCRIBE_STRUCT(MultiRepoSearchQuery, (), (q, mode, repo_ids))

// Empty pieces skipped; nothing when a piece is no UUID.
std::optional<std::vector<utils::Uuid>> parse_repo_ids(std::string_view text) {
  // Order and duplicates are kept. " a,,b" with valid ids gives two entries, while ",," gives an
  // empty list, which the caller refuses separately.
  std::vector<utils::Uuid> ids;
  while (true) {
    const auto comma = text.find(',');
    const auto piece = utils::trim_whitespace(text.substr(0, comma));
    if (!piece.empty()) {
      auto id = utils::Uuid::parse(piece);
      if (!id) return std::nullopt;
      ids.push_back(*id);
    }
    // The last piece has no comma after it, so the test comes after that piece was handled.
    if (comma == std::string_view::npos) return ids;
    text.remove_prefix(comma + 1);
  }
}

awaitable<http::Response> search_files(const AppState& state, http::Request& req) {
  auto query = http::query<MultiRepoSearchQuery>(req);
  if (!query) co_return std::move(query.error());
  auto ids = parse_repo_ids(query->repo_ids);
  if (!ids) co_return ApiError::bad_request("Invalid repo_id format").into_response();
  if (ids->empty()) co_return ApiError::bad_request("repo_ids parameter is required").into_response();
  if (auto refusal = refuse_nul({{"q", query->q}})) co_return std::move(*refusal);
  // This refusal travels with status 200 and success false, unlike the 400s above.
  if (utils::trim_whitespace(query->q).empty())
    co_return refused("Query parameter 'q' is required and cannot be empty");
  // The lambda borrows `state` and `ids`; both outlive it because the coroutine waits for the
  // result here.
  auto work = blocking([&] { return db::models::Repo::find_by_ids(state.db.pool(), *ids); });
  auto repos = co_await std::move(work);
  if (!repos) co_return ApiError(repos.error()).into_response();
  services::project::ProjectService projects;
  auto search = projects.search_files(*state.file_search, std::move(*repos), {query->q, query->mode});
  auto hits = co_await std::move(search);
  co_return ok(std::move(hits));
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router r;
  r.get("/search", bind<search_files>(state));
  return r;
}

}  // namespace zq::server::routes::search
