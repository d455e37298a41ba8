// The PageIndex routes: full and incremental builds, the search over one or
// several indexes, the patch, the freshness check and the re-index of
// changed files. An existing workspace_dir must lie inside a registered
// repository or workspace directory, and every index directory a route uses
// inside the workspace_dir (or, given alone, inside a registered directory).
// Builds, re-indexes and patches hold the index directory's lock.
#include "db/models/kg_node_embedding.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/knowledge_graph/handlers.h"
#include "server/routes/knowledge_graph/pageindex_progress.h"
#include "server/routes/path_input.h"
#include "server/routes/registered_dirs.h"
#include "services/knowledge/knowledge_graph/pageindex/builder.h"
#include "services/knowledge/knowledge_graph/pageindex/files.h"
#include "services/knowledge/knowledge_graph/pageindex/hashes.h"
#include "services/knowledge/knowledge_graph/pageindex/index_lock.h"
#include "services/knowledge/knowledge_graph/pageindex/nodes.h"
#include "services/knowledge/knowledge_graph/pageindex/patch.h"
#include "services/knowledge/knowledge_graph/pageindex/search.h"
#include "utils/fs/path.h"
#include "utils/values/time.h"

#include <boost/asio/this_coro.hpp>
#include <boost/describe.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>

namespace zq::server::routes::knowledge_graph {

namespace fs = std::filesystem;
namespace pageindex = services::knowledge_graph::pageindex;

namespace {

struct PageIndexBuildRequest {
  std::string workspace_dir;
  std::optional<std::string> output_dir;
  std::optional<std::vector<std::string>> modules;
  // Lets a body also come as an array in field order, so moving a field changes what such bodies
  // mean.
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(PageIndexBuildRequest, (), (workspace_dir, output_dir, modules))

struct PageIndexIncrementalRequest {
  std::string workspace_dir;
  std::optional<std::string> output_dir;
  std::vector<std::string> changed_files;
  std::optional<std::vector<std::string>> modules;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(PageIndexIncrementalRequest, (), (workspace_dir, output_dir, changed_files, modules))

struct PageIndexSearchRequest {
  std::optional<std::string> index_dir;
  std::optional<std::string> workspace_dir;
  // Names one index below workspace_dir. It counts only when index_dir is absent, since an
  // explicit directory wins.
  std::optional<std::string> repo_id;
  std::string query;
  // Used only together with workspace_dir, because the stored embeddings are looked up by
  // workspace.
  std::optional<std::vector<double>> query_embedding;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(PageIndexSearchRequest, (), (index_dir, workspace_dir, repo_id, query, query_embedding))

struct PageIndexPatchRequest {
  std::string workspace_dir;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(PageIndexPatchRequest, (), (workspace_dir))

struct CheckFreshnessFileEntry {
  std::string path;
  std::string content_hash;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(CheckFreshnessFileEntry, (), (path, content_hash))

struct CheckFreshnessRequest {
  std::optional<std::string> workspace_dir;
  std::optional<std::string> index_dir;
  std::vector<CheckFreshnessFileEntry> files;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(CheckFreshnessRequest, (), (workspace_dir, index_dir, files))

struct ReindexFilesRequest {
  std::string workspace_dir;
  std::optional<std::string> index_dir;
  std::optional<std::string> repo_id;
  std::vector<std::string> files;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(ReindexFilesRequest, (), (workspace_dir, index_dir, repo_id, files))

struct ReindexFilesResult {
  std::vector<std::string> updated_files;
  // Files that lead out of the repository, give no hash, are not in the manifest or have not
  // changed since it was written.
  std::vector<std::string> skipped_files;
  // Holds the missing-manifest message, or one entry for each module that has gone since the last
  // build.
  std::vector<std::string> errors;
};
BOOST_DESCRIBE_STRUCT(ReindexFilesResult, (), (updated_files, skipped_files, errors))

struct IncrementalStarted {
  // Sent before the build has finished; the outcome arrives later as a progress event.
  std::string status;
  std::uint64_t changed_files_count = 0;
};
BOOST_DESCRIBE_STRUCT(IncrementalStarted, (), (status, changed_files_count))

constexpr const char* kPageIndexEitherDir = "Either index_dir or workspace_dir is required.";

// The NUL refusal of a list, under the list's own name.
std::optional<http::Response> pageindex_refuse_nul_list(std::string_view field, const std::vector<std::string>& items) {
  // The first item with a NUL ends the check, and its refusal is the reply.
  for (const auto& item : items)
    if (auto refusal = refuse_nul({{field, item}})) return refusal;
  return std::nullopt;
}

// The registered-directory check of `workspace_dir` (when given), then the
// containment of `index_dir` in it.
awaitable<std::optional<http::Response>> pageindex_refuse_dirs(const AppState& state,
                                                               std::optional<std::string> workspace_dir,
                                                               std::optional<std::string> index_dir) {
  // The workspace is checked first, so the index directory is then measured against a
  // workspace_dir that has already been accepted.
  if (workspace_dir) {
    auto checking = refuse_unregistered_dir(state, "workspace_dir", *workspace_dir);
    if (auto refusal = co_await std::move(checking)) co_return refusal;
  }
  if (index_dir) {
    auto checking = refuse_index_dir_outside(state, *index_dir, workspace_dir);
    if (auto refusal = co_await std::move(checking)) co_return refusal;
  }
  co_return std::nullopt;
}

// The progress and status reporters of a background build, each holding the
// store. Made outside any coroutine (GCC 12 mishandles a shared_ptr copied
// into a lambda made inside one).
pageindex::BuildRequest pageindex_reporting_request(const std::shared_ptr<utils::MsgStore>& store,
                                                    pageindex::BuildRequest request) {
  request.progress = [store](std::size_t done, std::size_t total, const std::string& module_id) {
    // The status stays "building" even at 100 percent. Only the final push of the background task
    // reports completed or failed, so a listener must wait for that one. For example, 2 of 8
    // modules gives 25.
    push_pageindex_progress(store, "building", "[PageIndex] " + module_id, progress_percent(done, total),
                            std::nullopt);
  };
  request.status = [store](const std::string& message) {
    // Status messages have no count behind them, so the percentage goes out as null.
    push_pageindex_progress(store, "building", "[PageIndex] " + message, std::nullopt, std::nullopt);
  };
  return request;
}

// The separator goes in only once there is text before it: "a" and "b" give "a; b", and one item
// gives no separator.
std::string pageindex_join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out.append(sep);
    out.append(item);
  }
  return out;
}

// Takes the store and the request by value because it outlives the route that starts it. It ends
// with exactly one closing event once the build returns.
awaitable<void> pageindex_incremental_task(std::shared_ptr<utils::MsgStore> store, pageindex::BuildRequest request) {
  auto building = pageindex::build(std::move(request));
  auto result = co_await std::move(building);
  // A single error makes the whole build "failed", even if other modules were built. Both outcomes
  // carry 100, so the status and not the percentage tells them apart.
  if (!result.errors.empty())
    push_pageindex_progress(store, "failed", fmt::format("PageIndex build had {} errors", result.errors.size()), 100,
                            pageindex_join(result.errors, "; "));
  else
    push_pageindex_progress(store, "completed",
                            fmt::format("PageIndex updated: {} modules, {} LLM calls", result.modules_built,
                                        result.llm_calls),
                            100, std::nullopt);
}

// The stored file-node embeddings of the workspace, when the request gives a
// question embedding; nothing without one, on a read failure or with no
// usable row.
std::optional<pageindex::VectorFilter> pageindex_vector_filter(const AppState& state, const std::string& workspace_dir,
                                                               const std::vector<double>& query) {
  auto rows = db::models::KgNodeEmbedding::find_by_workspace(state.db.pool(), workspace_dir, std::string("file"));
  // A failed read is treated like an empty table: the search goes on without the filter instead of
  // failing.
  if (!rows || rows->empty()) return std::nullopt;
  pageindex::VectorFilter filter;
  for (const auto& row : *rows) {
    // Parsing without exceptions turns broken text into a discarded value, so one bad row costs
    // only itself.
    auto value = nlohmann::json::parse(row.embedding, nullptr, false);
    if (value.is_discarded() || !value.is_array()) continue;
    std::vector<float> vector;
    try {
      // An array can still hold something other than numbers, such as ["a"]; the conversion then
      // throws and the row is skipped.
      vector = value.get<std::vector<float>>();
    } catch (const nlohmann::json::exception&) {
      continue;
    }
    if (vector.empty()) continue;  // "[]" is no vector
    // When a node id comes up twice, the later row wins.
    filter.node_embeddings.insert_or_assign(row.node_id, std::move(vector));
  }
  if (filter.node_embeddings.empty()) return std::nullopt;
  // The question arrives as doubles and is narrowed to float, the type of the stored vectors.
  filter.query_embedding.assign(query.begin(), query.end());
  filter.min_nodes = 15;
  filter.top_k = 15;
  return filter;
}

// The index root's sub-directories holding a manifest, in name order, then
// the root itself when it holds one; those leading out of the workspace are
// passed over.
std::vector<fs::path> pageindex_candidates(const fs::path& root, const std::string& workspace_dir) {
  std::vector<fs::path> subdirs;
  std::error_code ec;
  // A missing root gives an empty list, for which the search route falls back to the root itself.
  if (!fs::is_directory(root, ec)) return subdirs;
  // An error while advancing ends the walk and keeps what was found so far. Each entry has its own
  // error code, so one unreadable entry is passed over without stopping the loop.
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (it->is_directory(entry_ec) && fs::exists(it->path() / pageindex::kManifestName, entry_ec))
      subdirs.push_back(it->path());
  }
  // Directory iteration has no fixed order, so sorting keeps the order of the indexes the same
  // between searches. The root is added afterwards and therefore stays last.
  std::sort(subdirs.begin(), subdirs.end());
  if (fs::exists(root / pageindex::kManifestName, ec)) subdirs.push_back(root);
  // is_directory follows links, so a linked sub-directory outside the workspace gets this far and
  // is dropped here.
  std::erase_if(subdirs, [&](const fs::path& dir) { return !lies_inside_existing_prefix(dir, workspace_dir); });
  return subdirs;
}

// Works in three stages under one lock: plan which modules hold changed files, rebuild and write
// those modules one after another, then stamp the manifest. The blocking steps refer to locals of
// this coroutine, which stay alive because each step is awaited before the next begins.
awaitable<ReindexFilesResult> pageindex_reindex(std::string workspace_dir, fs::path index_dir,
                                                std::vector<std::string> files) {
  ReindexFilesResult out;
  pageindex::PageIndexBuildResult scratch;
  const fs::path repo(workspace_dir);
  auto locking = pageindex::lock_index_dir(index_dir);
  // Held until the coroutine returns, so the manifest read while planning is not replaced by
  // another lock holder before the new output is written.
  auto guard = co_await std::move(locking);

  struct Plan {
    // The modules as found in the repository now, which can differ from those in the manifest.
    std::vector<services::knowledge_graph::ModuleInfo> modules;
    // Module name to the changed files in it; only modules with a key here are rebuilt.
    std::map<std::string, std::vector<std::string>> groups;
    // Module name to the file entries of the manifest as it was before this run.
    std::map<std::string, std::vector<pageindex::ManifestFileEntry>> entries;
  };
  auto planning = blocking([&]() -> std::optional<Plan> {
    auto manifest = pageindex::load_existing_manifest(index_dir);
    // An empty plan means just one thing, that there is no manifest, and the caller turns it into
    // the error.
    if (!manifest) return std::nullopt;
    Plan plan;
    std::map<std::string, std::string> module_of;
    // Turns the manifest round, from files to modules. A file listed under two modules counts for
    // the later one, while for a repeated module name the entries of the first are kept.
    for (const auto& m : manifest->modules) {
      for (const auto& e : m.file_entries) module_of.insert_or_assign(e.file_path, m.name);
      plan.entries.try_emplace(m.name, m.file_entries);
    }
    for (const auto& file : files) {
      // A path that leaves the repository is never read.
      auto hash = utils::join_inside(repo, file) ? pageindex::compute_file_content_hash(repo, file) : std::string();
      auto it = module_of.find(file);
      // A file new to the repository is in no manifest module and is skipped too; this route
      // refreshes known files and does not add others.
      if (hash.empty() || it == module_of.end()) {
        out.skipped_files.push_back(file);
        continue;
      }
      const auto& entries = plan.entries[it->second];
      auto entry = std::find_if(entries.begin(), entries.end(),
                                [&](const pageindex::ManifestFileEntry& e) { return e.file_path == file; });
      // The hash in the manifest is from the last indexing, so an equal one means there is nothing
      // to rebuild for this file.
      if (entry != entries.end() && entry->content_hash == hash)
        out.skipped_files.push_back(file);
      else
        plan.groups[it->second].push_back(file);
    }
    // Discovered afresh because building a module needs its current description, which is looked
    // up below by the name from the manifest.
    plan.modules = services::knowledge_graph::discover_modules(repo);
    return plan;
  });
  auto plan = co_await std::move(planning);
  if (!plan) {
    out.errors.push_back("No manifest found \u2014 run a full build first");
    co_return out;
  }
  // One pass for each module, in name order, however many of its files changed: src/a.py and
  // src/b.py in module src lead to a single build.
  for (auto& [name, group] : plan->groups) {
    auto module = std::find_if(plan->modules.begin(), plan->modules.end(),
                               [&](const services::knowledge_graph::ModuleInfo& m) { return m.id == name; });
    // A module that has been removed or renamed is reported and the remaining groups still go on.
    if (module == plan->modules.end()) {
      out.errors.push_back(fmt::format("Module {} no longer exists", name));
      continue;
    }
    const auto& entries = plan->entries[name];
    pageindex::ModuleOutput output;
    // The incremental build starts from the old entries; without any, the module is built in full.
    if (!entries.empty()) {
      auto building = pageindex::build_module_incremental(repo, *module, entries, index_dir, scratch, nullptr);
      output = co_await std::move(building);
    } else {
      auto building = pageindex::build_module_full(repo, *module, scratch, nullptr);
      output = co_await std::move(building);
    }
    // Each module is written before the next one is built, so the work is on disk step by step.
    auto writing = blocking([&] { pageindex::write_module_output(index_dir, repo, *module, output, scratch); });
    co_await std::move(writing);
    out.updated_files.insert(out.updated_files.end(), group.begin(), group.end());
  }
  // When nothing was updated the manifest keeps its old time.
  if (!out.updated_files.empty()) {
    auto stamping = blocking([&] {
      // Read again from disk, because the copy used for planning is older than the module writes
      // above, and saving that one would put back the old entries.
      auto manifest = pageindex::load_existing_manifest(index_dir);
      if (!manifest) return;
      manifest->generated_at = utils::format_rfc3339_offset(utils::now_utc());
      (void)pageindex::write_pageindex_file(index_dir / pageindex::kManifestName, pageindex::to_pageindex_text(*manifest));
    });
    co_await std::move(stamping);
  }
  co_return out;
}

}  // namespace

// Awaits the whole build and replies with its result, unlike the incremental route, which replies
// at once.
awaitable<http::Response> pageindex_build(const AppState& state, http::Request& req) {
  auto body = http::json_body<PageIndexBuildRequest>(req);
  if (!body) co_return std::move(body.error());
  // The texts are checked for NUL before any of them is used to form a path.
  if (auto refusal = refuse_nul({{"workspace_dir", body->workspace_dir}, {"output_dir", body->output_dir}}))
    co_return std::move(*refusal);
  const std::string index_dir = body->output_dir ? *body->output_dir : pageindex::index_dir_for_repo(body->workspace_dir);
  auto checking = pageindex_refuse_dirs(state, body->workspace_dir, index_dir);
  if (auto refusal = co_await std::move(checking)) co_return std::move(*refusal);
  // The fourth field is the list of changed files, absent here, and the two nulls mean that no
  // progress is reported.
  pageindex::BuildRequest request{body->workspace_dir, index_dir, std::move(body->modules), std::nullopt, nullptr,
                                  nullptr};
  auto building = pageindex::build(std::move(request));
  auto done = co_await std::move(building);
  co_return ok(std::move(done));
}

// Checks the request, announces the build, hands it to the background and replies. Refusals are
// therefore ordinary replies, while errors of the build itself show up only as progress events.
awaitable<http::Response> pageindex_incremental(const AppState& state, http::Request& req) {
  auto body = http::json_body<PageIndexIncrementalRequest>(req);
  if (!body) co_return std::move(body.error());
  if (auto refusal = refuse_nul({{"workspace_dir", body->workspace_dir}, {"output_dir", body->output_dir}}))
    co_return std::move(*refusal);
  if (auto refusal = pageindex_refuse_nul_list("changed_files", body->changed_files)) co_return std::move(*refusal);
  const std::string index_dir = body->output_dir ? *body->output_dir : pageindex::index_dir_for_repo(body->workspace_dir);
  auto checking = pageindex_refuse_dirs(state, body->workspace_dir, index_dir);
  if (auto refusal = co_await std::move(checking)) co_return std::move(*refusal);

  // Taken now because the list is moved into the build request below, and the reply still needs
  // the number.
  const auto count = body->changed_files.size();
  const auto& store = state.events->msg_store();
  // Pushed before the task is spawned, so the event with 0 percent comes ahead of any event from
  // the build.
  push_pageindex_progress(store, "building", fmt::format("PageIndex: incremental build ({} files)", count), 0,
                          std::nullopt);
  auto request = pageindex_reporting_request(
      store, pageindex::BuildRequest{body->workspace_dir, index_dir, std::move(body->modules),
                                     std::move(body->changed_files), nullptr, nullptr});
  auto executor = co_await boost::asio::this_coro::executor;
  state.background->spawn(executor, pageindex_incremental_task(store, std::move(request)), "pageindex incremental build");
  co_return ok(IncrementalStarted{"started", count});
}

// Settles on one index or a list of them, checks the directories, and then searches. An index_dir
// or a repo_id names a single index; a workspace_dir alone means every index found below its root.
awaitable<http::Response> pageindex_search(const AppState& state, http::Request& req) {
  auto body = http::json_body<PageIndexSearchRequest>(req);
  if (!body) co_return std::move(body.error());
  if (auto refusal = refuse_nul(
          {{"index_dir", body->index_dir}, {"workspace_dir", body->workspace_dir}, {"repo_id", body->repo_id}}))
    co_return std::move(*refusal);
  if (!body->index_dir && !body->workspace_dir)
    co_return ApiError::bad_request(kPageIndexEitherDir).into_response();

  std::optional<std::string> chosen = body->index_dir;
  // workspace_dir can be read here without a test, since the check above guarantees it whenever
  // index_dir is absent.
  if (!chosen && body->repo_id) chosen = pageindex::index_dir_for_repo(*body->workspace_dir, *body->repo_id);
  // The root is empty only without a workspace_dir. In that case index_dir is given, so the empty
  // root is neither checked nor searched.
  const std::string root = body->workspace_dir ? pageindex::index_dir_for_repo(*body->workspace_dir) : "";
  auto checking = pageindex_refuse_dirs(state, body->workspace_dir, chosen ? *chosen : root);
  if (auto refusal = co_await std::move(checking)) co_return std::move(*refusal);

  // Reading the embeddings and walking the directories both block, so they share one trip to the
  // pool.
  auto preparing = blocking([&] {
    std::optional<pageindex::VectorFilter> filter;
    if (body->query_embedding && body->workspace_dir)
      filter = pageindex_vector_filter(state, *body->workspace_dir, *body->query_embedding);
    std::vector<fs::path> dirs;
    if (chosen)
      dirs.push_back(*chosen);
    else
      dirs = pageindex_candidates(root, *body->workspace_dir);
    // Keeps the list from being empty, which the call to front() below relies on. The search of
    // the root then decides what a missing index means.
    if (dirs.empty()) dirs.push_back(root);
    return std::pair{std::move(filter), std::move(dirs)};
  });
  auto prepared = co_await std::move(preparing);
  auto& [filter, dirs] = prepared;
  std::expected<pageindex::PageIndexSearchResult, std::string> result;
  // With indexes in sub-directories a and b and one in the root, the list is a, b, root and goes
  // to the multi search; a lone directory takes the single one.
  if (dirs.size() == 1) {
    auto searching = pageindex::search(dirs.front(), body->query, std::move(filter));
    result = co_await std::move(searching);
  } else {
    auto searching = pageindex::search_multi(std::move(dirs), body->query, std::move(filter));
    result = co_await std::move(searching);
  }
  if (!result) co_return ApiError::internal("PageIndex search failed: " + result.error()).into_response();
  co_return ok(std::move(*result));
}

awaitable<http::Response> pageindex_patch(const AppState& state, http::Request& req) {
  auto body = http::json_body<PageIndexPatchRequest>(req);
  if (!body) co_return std::move(body.error());
  if (auto refusal = refuse_nul({{"workspace_dir", body->workspace_dir}})) co_return std::move(*refusal);
  const std::string index_dir = pageindex::index_dir_for_repo(body->workspace_dir);
  auto checking = pageindex_refuse_dirs(state, body->workspace_dir, index_dir);
  if (auto refusal = co_await std::move(checking)) co_return std::move(*refusal);
  // Locked after the directory checks, so a refused request never waits for a running build. The
  // guard lives until the reply is made and covers the whole patch.
  auto locking = pageindex::lock_index_dir(index_dir);
  auto guard = co_await std::move(locking);
  auto patching = blocking([&] { return pageindex::patch_pageindex(body->workspace_dir, index_dir); });
  auto done = co_await std::move(patching);
  co_return ok(std::move(done));
}

awaitable<http::Response> check_freshness(const AppState& state, http::Request& req) {
  auto body = http::json_body<CheckFreshnessRequest>(req);
  if (!body) co_return std::move(body.error());
  if (auto refusal = refuse_nul({{"workspace_dir", body->workspace_dir}, {"index_dir", body->index_dir}}))
    co_return std::move(*refusal);
  for (const auto& f : body->files)
    if (auto refusal = refuse_nul({{"path", f.path}})) co_return std::move(*refusal);
  if (!body->index_dir && !body->workspace_dir)
    co_return ApiError::bad_request(kPageIndexEitherDir).into_response();
  // An explicit index_dir wins even when workspace_dir is given as well; the workspace then serves
  // to check where the index lies.
  const std::string index_dir = body->index_dir ? *body->index_dir : pageindex::index_dir_for_repo(*body->workspace_dir);
  auto checking = pageindex_refuse_dirs(state, body->workspace_dir, index_dir);
  if (auto refusal = co_await std::move(checking)) co_return std::move(*refusal);
  std::vector<std::pair<std::string, std::string>> pairs;
  // The texts are moved out, so body->files must not be read after this loop.
  for (auto& f : body->files) pairs.emplace_back(std::move(f.path), std::move(f.content_hash));
  // Refers to index_dir and pairs in this coroutine, which waits for the result and so keeps both
  // alive.
  auto op = blocking([&] { return pageindex::check_freshness(index_dir, pairs); });
  auto result = co_await std::move(op);
  if (!result) co_return ApiError::internal("Freshness check failed: " + result.error()).into_response();
  co_return ok(std::move(*result));
}

awaitable<http::Response> reindex_files(const AppState& state, http::Request& req) {
  auto body = http::json_body<ReindexFilesRequest>(req);
  if (!body) co_return std::move(body.error());
  if (auto refusal = refuse_nul(
          {{"workspace_dir", body->workspace_dir}, {"index_dir", body->index_dir}, {"repo_id", body->repo_id}}))
    co_return std::move(*refusal);
  if (auto refusal = pageindex_refuse_nul_list("files", body->files)) co_return std::move(*refusal);
  // A view into body->repo_id, valid because body lives as long as the coroutine. Without a
  // repo_id it stays empty and the index directory of the workspace itself is chosen.
  std::optional<std::string_view> sub;
  if (body->repo_id) sub = *body->repo_id;
  const std::string index_dir =
      body->index_dir ? *body->index_dir : pageindex::index_dir_for_repo(body->workspace_dir, sub);
  auto checking = pageindex_refuse_dirs(state, body->workspace_dir, index_dir);
  if (auto refusal = co_await std::move(checking)) co_return std::move(*refusal);
  auto reindexing = pageindex_reindex(body->workspace_dir, index_dir, std::move(body->files));
  // A missing manifest does not fail the request: it comes back inside the ok reply, in the errors
  // list, so a caller has to read that list.
  auto done = co_await std::move(reindexing);
  co_return ok(std::move(done));
}

}  // namespace zq::server::routes::knowledge_graph
