// The single steps of a full scan as routes: file discovery, chunking of a
// batch, the freshness of the repositories' indexes and the repository map.
// A directory named in a request must, when it exists, lie inside a
// registered repository or workspace directory; chunk-batch reads only files
// whose canonical path lies inside its directory (the chunker's own rule).
#include "db/models/memory.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/memory/handlers.h"
#include "server/routes/memory/scan_repos.h"
#include "server/routes/path_input.h"
#include "server/routes/registered_dirs.h"
#include "services/files/file_scanner/file_scanner.h"
#include "services/knowledge/code_chunker/chunker.h"
#include "services/knowledge/full_scan/repo_map.h"
#include "services/knowledge/knowledge_graph/pageindex/files.h"
#include "services/knowledge/knowledge_graph/pageindex/hashes.h"
#include "utils/text/text.h"

#include <filesystem>


namespace zq::server::routes::memory {

namespace pageindex = services::knowledge_graph::pageindex;

namespace {

// The optional fields are handed to the file scanner as they came, so what an absent one means is
// settled there and not in the route.
struct DiscoverFilesRequest {
  std::string workspace_dir;
  std::optional<std::uint64_t> max_file_size;
  std::optional<std::vector<std::string>> include_extensions;
  std::optional<std::vector<std::string>> exclude_dirs;
};
// Boost.Describe sees only the members listed here. A field added to the struct must be added to
// this list too, or reflection passes over it.
BOOST_DESCRIBE_STRUCT(DiscoverFilesRequest, (), (workspace_dir, max_file_size, include_extensions, exclude_dirs))

struct ChunkBatchRequest {
  std::string workspace_dir;
  std::vector<std::string> file_paths;
};
BOOST_DESCRIBE_STRUCT(ChunkBatchRequest, (), (workspace_dir, file_paths))

struct ScanFreshnessRequest {
  // Either field is enough; when both are sent, the resolver uses the project and ignores the
  // directory.
  std::optional<std::string> project_id;
  std::optional<std::string> workspace_dir;
};
BOOST_DESCRIBE_STRUCT(ScanFreshnessRequest, (), (project_id, workspace_dir))

struct RepoMapBody {
  std::string workspace_dir;
  std::vector<services::full_scan::RepoMapEntry> entries;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(RepoMapBody, (), (workspace_dir, entries))

struct RepoFreshness {
  std::string workspace_dir;
  pageindex::FreshnessReport freshness;
  // Number of chunks in the whole table, not in this repository. It is filled in for the first
  // repository only.
  std::int64_t db_chunks_count = 0;
};
BOOST_DESCRIBE_STRUCT(RepoFreshness, (), (workspace_dir, freshness, db_chunks_count))

struct FreshnessSummary {
  std::vector<RepoFreshness> repos;
  // One of "needs_scan", "all_fresh" or "fresh_no_db".
  std::string overall_status;
};
BOOST_DESCRIBE_STRUCT(FreshnessSummary, (), (repos, overall_status))

std::optional<http::Response> scan_blocks_refuse_list(std::string_view field, const std::vector<std::string>& items) {
  // Stops at the first item refused, under the name of the list field. An empty list passes.
  for (const auto& item : items)
    if (auto refusal = refuse_nul({{field, item}})) return refusal;
  return std::nullopt;
}

}  // namespace

awaitable<http::Response> discover_files_handler(const AppState& state, http::Request& req) {
  auto body = http::json_body<DiscoverFilesRequest>(req);
  if (!body) co_return std::move(body.error());
  // System calls end a path at its first NUL, so a longer string could name a different directory
  // from the one that was checked.
  if (auto refusal = refuse_nul({{"workspace_dir", body->workspace_dir}})) co_return std::move(*refusal);
  if (body->exclude_dirs)
    if (auto refusal = scan_blocks_refuse_list("exclude_dirs", *body->exclude_dirs)) co_return std::move(*refusal);
  auto checking = refuse_unregistered_dir(state, "workspace_dir", body->workspace_dir);
  if (auto refusal = co_await std::move(checking)) co_return std::move(*refusal);
  // A directory that is not there is the caller's mistake, told before the walk.
  auto op = blocking([&]() -> std::optional<decltype(services::file_scanner::discover_files(
                               body->workspace_dir, body->max_file_size, body->include_extensions, body->exclude_dirs))> {
    // With an error_code, a failed lookup gives false instead of throwing out of the job.
    std::error_code ec;
    // The result has two layers: an empty optional means there is no directory, while a failure
    // inside it is the scanner's own.
    if (!std::filesystem::is_directory(body->workspace_dir, ec)) return std::nullopt;
    return services::file_scanner::discover_files(body->workspace_dir, body->max_file_size, body->include_extensions,
                                                  body->exclude_dirs);
  });
  // The job refers to body by reference. The coroutine is suspended here with body alive in its
  // frame, so the await must stay in this function.
  auto files = co_await std::move(op);
  if (!files)
    co_return ApiError::not_found("No directory at `workspace_dir`: " + utils::utf8_lossy(body->workspace_dir))
        .into_response();
  // One dereference reaches the scanner's result, whose failure is a 500; the second, below, takes
  // the file list out of it.
  if (!*files) co_return ApiError::internal(files->error().message).into_response();
  co_return ok(std::move(**files));
}

awaitable<http::Response> chunk_batch_handler(const AppState& state, http::Request& req) {
  auto body = http::json_body<ChunkBatchRequest>(req);
  if (!body) co_return std::move(body.error());
  if (auto refusal = refuse_nul({{"workspace_dir", body->workspace_dir}})) co_return std::move(*refusal);
  if (auto refusal = scan_blocks_refuse_list("file_paths", body->file_paths)) co_return std::move(*refusal);
  auto checking = refuse_unregistered_dir(state, "workspace_dir", body->workspace_dir);
  if (auto refusal = co_await std::move(checking)) co_return std::move(*refusal);
  auto op = blocking([&] {
    // The chunker joins each path inside the directory (links resolved), so
    // nothing outside it is read.
    return services::code_chunker::chunk_files_batch(body->workspace_dir, body->file_paths);
  });
  // There is no per-file error: a path that cannot be chunked is simply absent from the list, so
  // callers compare the file paths they get back with those they sent.
  co_return ok(co_await std::move(op));
}

awaitable<http::Response> check_scan_freshness(const AppState& state, http::Request& req) {
  auto body = http::json_body<ScanFreshnessRequest>(req);
  if (!body) co_return std::move(body.error());
  if (auto refusal = refuse_nul({{"workspace_dir", body->workspace_dir}})) co_return std::move(*refusal);
  // Checks the directory's registration itself, so this handler does not. The project id needs no
  // NUL check, as only a valid UUID is accepted.
  auto resolving = resolve_scan_repos(state, body->project_id, body->workspace_dir);
  auto repos = co_await std::move(resolving);
  if (!repos) co_return std::move(repos.error());
  // File reads and the database count share one blocking job, which keeps both off the coroutine's
  // thread.
  auto op = blocking([&] {
    FreshnessSummary summary;
    bool all_fresh = true;
    for (const auto& repo : *repos) {
      auto report = pageindex::check_module_freshness(repo, pageindex::index_dir_for_repo(repo));
      // The manifest is tested separately, since a repository that was never indexed may have no
      // stale module to report.
      if (report.stale_modules != 0 || !report.has_manifest) all_fresh = false;
      summary.repos.push_back({repo, std::move(report), 0});
    }
    // A failed count is read as 0, which can turn "all_fresh" into "fresh_no_db" but does not fail
    // the request.
    const std::int64_t chunks = db::models::MemoryChunk::count(state.db.pool()).value_or(0);
    // Given to one repository so that a sum over the list does not count it twice: with one chunk
    // and two repositories the counts are 1 and 0. The guard is needed because front() on an empty
    // vector is undefined.
    if (!summary.repos.empty()) summary.repos.front().db_chunks_count = chunks;
    // A stale index decides first, whatever the count; the chunks matter only once every
    // repository is fresh.
    summary.overall_status = !all_fresh ? "needs_scan" : chunks > 0 ? "all_fresh" : "fresh_no_db";
    return summary;
  });
  co_return ok(co_await std::move(op));
}

// Needs neither the state nor a blocking job, as the symbols come with the request. Both fields
// are moved out, so body is spent afterwards.
awaitable<http::Response> build_repo_map(const AppState&, http::Request& req) {
  auto body = http::json_body<RepoMapBody>(req);
  if (!body) co_return std::move(body.error());
  co_return ok(services::full_scan::FullScanOrchestrator::build_repo_map(std::move(body->workspace_dir),
                                                                         std::move(body->entries)));
}

}  // namespace zq::server::routes::memory
