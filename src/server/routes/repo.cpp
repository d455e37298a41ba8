/*
 * Serves the repository routes: registering, listing and changing repositories, and reading their
 * branches, remotes, pull requests and files. Handlers check the request first and then do
 * database, git and file work in `blocking`, whose lambdas refer to locals of the coroutine that
 * awaits them. Most routes for one repository start with `load_repo`, which yields either the
 * record or the response to return. Results leave through `ok`, and failures as API errors or,
 * where the UI has to explain them, as typed error data.
 */
#include "server/routes/repo.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <filesystem>

#include "db/models/repo.h"
#include "db/query.h"
#include "git/cli/git_cli.h"
#include "git/libgit2/git2_error.h"
#include "git/service/git_service.h"
#include "server/error/service_errors.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/open_editor.h"
#include "server/routes/path_input.h"
#include "services/app/repo/repo_service.h"
#include "services/attempts/git_host/git_host_service.h"
#include "services/files/file_search/file_search_cache.h"
#include "services/files/filesystem/filesystem_service.h"
#include "utils/fs/path.h"
#include "utils/json/response.h"
#include "utils/text/redact.h"
#include "utils/text/text.h"

namespace zq::server::routes::repo {

namespace {

namespace fs = std::filesystem;
using boost::asio::awaitable;
using db::models::Repo;
using services::repo::RepoService;

// The request structs are described to the JSON and query readers by the macro after each one, so
// a new field must be added in both places.
struct BatchRepoRequest {
  std::vector<utils::Uuid> ids;
};
BOOST_DESCRIBE_STRUCT(BatchRepoRequest, (), (ids))

struct BrowseQuery {
  std::optional<std::string> path;
};
BOOST_DESCRIBE_STRUCT(BrowseQuery, (), (path))

struct ListPrsQuery {
  std::optional<std::string> remote;
};
BOOST_DESCRIBE_STRUCT(ListPrsQuery, (), (remote))

// The typed failures of the open-PR listing that the UI explains to the user.
struct ListPrsError {
  std::string type_;
  std::optional<services::git_host::ProviderKind> provider;
  std::optional<std::string> message;
  static constexpr bool json_skip_absent = true;
};
BOOST_DESCRIBE_STRUCT(ListPrsError, (), (type_, provider, message))

// The services hold no state.
const RepoService kRepos;
// Shared by the handlers at the same time, on several threads of the blocking pool, so no call may
// rely on something an earlier one left behind.
const git::GitService kGit;
const services::filesystem::FilesystemService kFilesystem;

// Turns a service result into the reply; RepoError goes through `to_api_error` to get its status.
template <class T>
http::Response answer(std::expected<T, services::repo::RepoError> result) {
  if (!result) return to_api_error(result.error()).into_response();
  return ok(std::move(*result));
}

// The same for plain database results. The error type of the result picks the overload, so
// handlers can use `answer` for both.
template <class T>
http::Response answer(std::expected<T, db::DbError> result) {
  if (!result) return ApiError(result.error()).into_response();
  return ok(std::move(*result));
}

// `work` captures by reference, which is valid because the coroutine's frame lives until the
// awaited work is done.
awaitable<http::Response> get_repos(const AppState& state, http::Request&) {
  auto work = blocking([&] { return Repo::list_all(state.db.pool()); });
  co_return answer(co_await std::move(work));
}

awaitable<http::Response> get_recent_repos(const AppState& state, http::Request&) {
  auto work = blocking([&] { return Repo::list_by_recent_workspace_usage(state.db.pool()); });
  co_return answer(co_await std::move(work));
}

// A POST that only reads: the ids travel in the body, and the records found for them come back as
// one list.
awaitable<http::Response> get_repos_batch(const AppState& state, http::Request& req) {
  auto body = http::json_body<BatchRepoRequest>(req);
  if (!body) co_return std::move(body.error());
  auto work = blocking([&] { return Repo::find_by_ids(state.db.pool(), body->ids); });
  co_return answer(co_await std::move(work));
}

// The path is checked for NUL before the service sees it, because the system's file calls would
// take the text as ending there and act on a shorter path.
awaitable<http::Response> register_repo(const AppState& state, http::Request& req) {
  auto body = http::json_body<services::repo::RegisterRepoRequest>(req);
  if (!body) co_return std::move(body.error());
  if (auto refusal = refuse_nul({{"path", body->path}})) co_return std::move(*refusal);
  auto work = blocking([&] { return kRepos.register_repo(state.db.pool(), *body); });
  co_return answer(co_await std::move(work));
}

// Both parts of the new directory's path are checked, since a NUL in either would cut the joined
// path.
awaitable<http::Response> init_repo(const AppState& state, http::Request& req) {
  auto body = http::json_body<services::repo::InitRepoRequest>(req);
  if (!body) co_return std::move(body.error());
  if (auto refusal = refuse_nul({{"parent_path", body->parent_path}, {"folder_name", body->folder_name}}))
    co_return std::move(*refusal);
  auto work = blocking([&] { return kRepos.init_repo(state.db.pool(), kGit, *body); });
  co_return answer(co_await std::move(work));
}

// The repository of the path's {repo_id}, or the answer to give instead.
awaitable<std::expected<Repo, http::Response>> load_repo(const AppState& state, const http::Request& req) {
  // A malformed id is answered without touching the database.
  auto id = http::path_uuid(req, "repo_id");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto work = blocking([&] { return kRepos.get_by_id(state.db.pool(), *id); });
  auto repo = co_await std::move(work);
  if (!repo) co_return std::unexpected(to_api_error(repo.error()).into_response());
  co_return std::move(*repo);
}

// The loaded record is the answer itself, so nothing is left to do but return it or the refusal.
awaitable<http::Response> get_repo(const AppState& state, http::Request& req) {
  auto load = load_repo(state, req);
  auto repo = co_await std::move(load);
  if (!repo) co_return std::move(repo.error());
  co_return ok(std::move(*repo));
}

// Checks the id, the body, NUL characters and the working directory in that order, and writes
// after the last of them has passed, so a refused request changes nothing.
awaitable<http::Response> update_repo(const AppState& state, http::Request& req) {
  auto id = http::path_uuid(req, "repo_id");
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<db::models::UpdateRepo>(req);
  if (!body) co_return std::move(body.error());
  // A reference into `body`, which must stay unmoved while it is used. It is empty when the
  // request sets no directory, and the checks below then pass.
  const auto& working_dir = body->default_working_dir.as_optional();
  // Scripts run through a shell, which would stop reading at a NUL.
  if (auto refusal = refuse_nul({{"default_working_dir", working_dir},
                                 {"copy_files", body->copy_files.as_optional()},
                                 {"setup_script", body->setup_script.as_optional()},
                                 {"cleanup_script", body->cleanup_script.as_optional()},
                                 {"archive_script", body->archive_script.as_optional()},
                                 {"dev_server_script", body->dev_server_script.as_optional()}}))
    co_return std::move(*refusal);
  // Joined onto every worktree of the repository: it must stay inside.
  if (working_dir && !utils::is_contained_relative_path(*working_dir))
    co_return ApiError::bad_request("The default working directory must be a relative path without \"..\": " +
                                    utils::utf8_lossy(*working_dir))
        .into_response();
  // The record is not loaded first; an id that matches nothing is left to the update to report.
  auto work = blocking([&] { return Repo::update(state.db.pool(), *id, *body); });
  auto updated = co_await std::move(work);
  if (!updated) co_return ApiError(std::move(updated.error())).into_response();
  co_return ok(std::move(*updated));
}

// Remotes are read from the git repository on disk, not from the database, so the stored path must
// still lead to one.
awaitable<http::Response> get_repo_remotes(const AppState& state, http::Request& req) {
  auto load = load_repo(state, req);
  auto repo = co_await std::move(load);
  if (!repo) co_return std::move(repo.error());
  auto work = blocking([&] { return kGit.list_remotes(repo->path); });
  auto remotes = co_await std::move(work);
  if (!remotes) co_return ApiError(std::move(remotes.error())).into_response();
  co_return ok(std::move(*remotes));
}

// The directory of the newest active, unarchived workspace worktree of the repository.
std::optional<fs::path> worktree_of(const AppState& state, const Repo& repo) {
  // The newest by update time is chosen with LIMIT 1; archived workspaces and those without a
  // directory are left out by the query.
  auto dir = db::fetch_optional<std::string>(state.db.pool(),
                                             "SELECT w.container_ref FROM workspaces w"
                                             " JOIN workspace_repos wr ON wr.workspace_id = w.id"
                                             " WHERE wr.repo_id = ? AND wr.worktree_status = 'active'"
                                             " AND w.archived = 0 AND w.container_ref IS NOT NULL"
                                             " ORDER BY w.updated_at DESC LIMIT 1",
                                             repo.id);
  // Two levels are tested: the query may fail, or it may find no row. Either way there is simply
  // no worktree to fall back on.
  if (!dir || !*dir) return std::nullopt;
  // A workspace directory holds its repositories by name: for "/ws/42" and a repository "app" the
  // worktree is "/ws/42/app".
  fs::path worktree = fs::path(**dir) / repo.name;
  std::error_code ec;
  const auto status = fs::status(worktree, ec);
  // The row may outlast the directory, so the disk is asked as well; a path that cannot be
  // examined counts as absent.
  if (ec || status.type() == fs::file_type::not_found) return std::nullopt;
  return worktree;
}

// The library first; on a permission refusal the git command line, then a worktree of the repository.
git::GitResult<std::vector<git::GitBranch>> branches_of(const AppState& state, const Repo& repo) {
  // The attempts stop at the first success. It runs inside `blocking`, since it may start a
  // program and query the database.
  auto listed = kGit.get_all_branches(repo.path);
  if (listed) return listed;
  const auto& failure = listed.error();
  // Any failure but a permission refusal is returned as it is, because the other ways of reading
  // would not help and would hide the real cause.
  if (failure.kind != git::GitServiceError::Kind::Git || !failure.git || !git::is_libgit2_permission_error(*failure.git))
    return listed;
  spdlog::warn("Permission denied reading branches from {}, trying CLI fallback", repo.path);
  auto cli = kGit.get_all_branches_via_cli(repo.path);
  if (cli) {
    spdlog::info("CLI fallback succeeded for {}", repo.path);
    return cli;
  }
  spdlog::warn("CLI fallback also failed: {}", cli.error().to_string());
  // Branches belong to the repository as a whole, so a worktree in another place can list them
  // even when the main directory is barred.
  if (auto worktree = worktree_of(state, repo)) {
    auto from_worktree = kGit.get_all_branches(*worktree);
    if (from_worktree) {
      spdlog::info("Read branches from worktree fallback: {}", worktree->string());
      return from_worktree;
    }
    spdlog::warn("Worktree fallback also failed: {}", from_worktree.error().to_string());
  }
  // When nothing worked, the first error is replaced by one that tells the user what to change.
  return std::unexpected(git::GitServiceError::invalid_repository(
      "Permission denied: cannot access repository at " + repo.path +
      ". Please grant Zelqo file access in System Settings > Privacy & Security."));
}

// The repository stays in this frame while `branches_of` reads it by reference on the pool.
awaitable<http::Response> get_repo_branches(const AppState& state, http::Request& req) {
  auto load = load_repo(state, req);
  auto repo = co_await std::move(load);
  if (!repo) co_return std::move(repo.error());
  auto work = blocking([&] { return branches_of(state, *repo); });
  auto branches = co_await std::move(work);
  if (!branches) co_return ApiError(std::move(branches.error())).into_response();
  co_return ok(std::move(*branches));
}

// Query checks come before the lookup, so an empty search is refused even for an unknown
// repository.
awaitable<http::Response> search_repo(const AppState& state, http::Request& req) {
  auto id = http::path_uuid(req, "repo_id");
  if (!id) co_return std::move(id.error());
  auto query = http::query<services::file_search::SearchQuery>(req);
  if (!query) co_return std::move(query.error());
  if (auto refusal = refuse_nul({{"q", query->q}})) co_return std::move(*refusal);
  // Trimming serves this test alone; the search below gets the text as it was sent, blanks
  // included.
  if (utils::trim_whitespace(query->q).empty())
    co_return refused("Query parameter 'q' is required and cannot be empty");
  auto work = blocking([&] { return kRepos.get_by_id(state.db.pool(), *id); });
  auto repo = co_await std::move(work);
  // Does not use `load_repo`, because this route answers a failed lookup with an empty 404 and
  // leaves the reason in the log.
  if (!repo) {
    spdlog::error("Failed to get repo {}: {}", id->to_string(), repo.error().to_string());
    co_return http::Response::empty(404);
  }
  // The search is awaited directly and not wrapped in `blocking`, as it is a coroutine of its own.
  // Its failure is logged and answered with an empty 500.
  auto search = state.file_search->search(repo->path, query->q, query->mode);
  auto hits = co_await std::move(search);
  if (!hits) {
    spdlog::error("Failed to search files in repo {}: {}", id->to_string(), hits.error());
    co_return http::Response::empty(500);
  }
  co_return ok(std::move(*hits));
}

// The status is 200 although the listing failed: the error travels as data in the envelope, where
// the UI reads its type.
http::Response list_prs_failed(ListPrsError e) {
  using Reply = utils::ApiResponse<std::vector<services::git_host::OpenPrInfo>, ListPrsError>;
  return http::Response::json(200, utils::json::to_json(Reply::error_with_data(std::move(e))));
}

// Works in three steps: load the repository, find the URL of the remote, and let the host service
// chosen by that URL list the pull requests. Failure to find the URL is an API error; known host
// failures become typed data.
awaitable<http::Response> list_open_prs(const AppState& state, http::Request& req) {
  using services::git_host::GitHostError;
  using services::git_host::GitHostService;
  auto query = http::query<ListPrsQuery>(req);
  if (!query) co_return std::move(query.error());
  auto load = load_repo(state, req);
  auto repo = co_await std::move(load);
  if (!repo) co_return std::move(repo.error());
  // Yields the URL of the named remote, or of the default one when the query names none. Both ways
  // end in the same result type, so one check after the await covers them.
  auto lookup = blocking([&]() -> git::GitResult<std::string> {
    if (!query->remote) {
      auto remote = kGit.get_default_remote(repo->path);
      if (!remote) return std::unexpected(std::move(remote.error()));
      return std::move(remote->url);
    }
    auto url = git::GitCli().get_remote_url(repo->path, *query->remote);
    // A command-line error is converted here to the service's error type, which the lambda
    // promises to return.
    if (!url) return std::unexpected(git::GitServiceError::from_cli(std::move(url.error())));
    return std::move(*url);
  });
  auto remote_url = co_await std::move(lookup);
  if (!remote_url) co_return ApiError(std::move(remote_url.error())).into_response();

  auto service = GitHostService::from_remote_url(*remote_url);
  // A URL that no known host claims gets the same reply as a host that reports itself unsupported
  // further down.
  if (!service) co_return list_prs_failed({"unsupported_provider", {}, {}});
  auto listing = service->list_open_prs(repo->path, *remote_url);
  auto prs = co_await std::move(listing);
  if (prs) co_return ok(std::move(*prs));
  const GitHostError& e = prs.error();
  // These kinds need different advice: a failed sign-in carries its text, a missing program the
  // provider it belongs to, and an unsupported host neither.
  switch (e.kind()) {
    case GitHostError::Kind::AuthFailed: co_return list_prs_failed({"auth_failed", {}, e.text()});
    case GitHostError::Kind::CliNotInstalled: co_return list_prs_failed({"cli_not_installed", e.provider(), {}});
    case GitHostError::Kind::UnsupportedProvider: co_return list_prs_failed({"unsupported_provider", {}, {}});
    // The remaining kinds leave the switch and are answered as a plain refusal below.
    default: break;
  }
  // The message may quote a remote URL with a user name or password in it. That part is cut out
  // once, before the text goes to the log and the client.
  const std::string text = utils::strip_urls_userinfo_in_text(e.message());
  spdlog::error("Failed to list open PRs for repo {}: {}", repo->id.to_string(), text);
  co_return refused(text);
}

// The body may be JSON null, which stands for no choice of editor. The body is read before the
// repository is loaded, so malformed JSON is reported first.
awaitable<http::Response> open_repo_in_editor(const AppState& state, http::Request& req) {
  auto body = http::json_body<std::optional<OpenEditorRequest>>(req);
  if (!body) co_return std::move(body.error());
  auto load = load_repo(state, req);
  auto repo = co_await std::move(load);
  if (!repo) co_return std::move(repo.error());
  // The folder is always the repository's own; a git_repo_path is ignored.
  const std::optional<std::string> editor_type = *body ? (*body)->editor_type : std::nullopt;
  auto opening = open_in_editor(state, editor_type, repo->path);
  auto opened = co_await std::move(opening);
  const auto id = repo->id.to_string();
  if (!opened) {
    spdlog::error("Failed to open editor for repo {}: {}", id, opened.error().to_string());
    co_return ApiError(std::move(opened.error())).into_response();
  }
  spdlog::info("Opened editor for repo {} at path: {}{}", id, repo->path, remote_mode_suffix(*opened));
  // Reached after a successful opening, so failed attempts are not counted. The editor type is
  // null when the request named none.
  state.analytics.track_if_analytics_allowed(
      "repo_editor_opened", {{"repo_id", id},
                             {"editor_type", editor_type ? nlohmann::ordered_json(*editor_type) : nullptr},
                             {"remote_mode", opened->has_value()}});
  co_return ok(OpenEditorResponse{std::move(*opened)});
}

// The canonical form follows links and removes "..", and exists only for a path that is on disk;
// otherwise nothing is returned.
std::optional<fs::path> resolved_path(const fs::path& p) {
  std::error_code ec;
  auto out = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return out;
}

// `path` with the repository root cut off, "" for the root itself; other paths unchanged.
void make_relative(std::string& path, const std::string& root) {
  // The comparison is on text, so `path` has to be written the same way as `root`. With root
  // "/r/app", "/r/app/src" becomes "src" and "/r/app" becomes "".
  if (!path.starts_with(root)) return;
  std::string_view rest = std::string_view(path).substr(root.size());
  if (rest.starts_with('/')) rest.remove_prefix(1);
  path = std::string(rest);
}

// The listing of `path` below the repository, with paths relative to its root.
http::Response browse(const Repo& repo, const std::optional<std::string>& path) {
  const fs::path root(repo.path);
  std::string dir = repo.path;
  // A missing or empty path means the root, which needs no containment check.
  if (path && !path->empty()) {
    // Joining with an absolute path drops the root altogether, and ".." or a link may lead out of
    // it as well. The containment test therefore looks at the resolved result, not at the text of
    // the request.
    auto resolved = resolved_path(root / *path);
    if (!resolved) return ApiError::bad_request("Directory not found: " + *path).into_response();
    // The root is resolved too, because a repository registered through a link would otherwise
    // never match its own subdirectories.
    auto resolved_root = resolved_path(root);
    if (!resolved_root) return ApiError::bad_request("Repository root not found").into_response();
    if (!utils::strip_path_prefix(*resolved, *resolved_root)) return refused("Path is outside repository");
    // Lists the resolved directory, the very path that was compared with the root.
    dir = utils::utf8_lossy(resolved->native());
  }
  auto listed = kFilesystem.list_directory(dir);
  if (!listed) {
    spdlog::error("Failed to browse directory in repo {}: {}", repo.id.to_string(), listed.error().to_string());
    return refused(listed.error().to_string());
  }
  // The listing carries full paths, so the prefix to cut is the resolved root, with the stored one
  // as a substitute if it cannot be resolved.
  const std::string root_text = utils::utf8_lossy(resolved_path(root).value_or(root).native());
  for (auto& entry : listed->entries) make_relative(entry.path, root_text);
  make_relative(listed->current_path, root_text);
  return ok(std::move(*listed));
}

// The NUL check comes before `browse`, whose file calls would otherwise see a shortened path. The
// response is built on the pool and returned as it is.
awaitable<http::Response> browse_repo_directory(const AppState& state, http::Request& req) {
  auto load = load_repo(state, req);
  auto repo = co_await std::move(load);
  if (!repo) co_return std::move(repo.error());
  auto query = http::query<BrowseQuery>(req);
  if (!query) co_return std::move(query.error());
  if (auto refusal = refuse_nul({{"path", query->path}})) co_return std::move(*refusal);
  auto work = blocking([&] { return browse(*repo, query->path); });
  co_return co_await std::move(work);
}

}  // namespace

// Binds the handlers to the state, which is taken by reference and must outlive the router's use.
http::Router router(const AppState& state) {
  http::Router r;
  r.get("/repos", bind<get_repos>(state));
  r.post("/repos", bind<register_repo>(state));
  // "recent" stands where another path has {repo_id}. It has to win there, since `get_repo` would
  // refuse it as no UUID.
  r.get("/repos/recent", bind<get_recent_repos>(state));
  r.post("/repos/init", bind<init_repo>(state));
  // A POST although it changes nothing, because the list of ids is read from a JSON body.
  r.post("/repos/batch", bind<get_repos_batch>(state));
  r.get("/repos/{repo_id}", bind<get_repo>(state));
  r.put("/repos/{repo_id}", bind<update_repo>(state));
  r.get("/repos/{repo_id}/branches", bind<get_repo_branches>(state));
  r.get("/repos/{repo_id}/remotes", bind<get_repo_remotes>(state));
  r.get("/repos/{repo_id}/prs", bind<list_open_prs>(state));
  r.post("/repos/{repo_id}/open-editor", bind<open_repo_in_editor>(state));
  r.get("/repos/{repo_id}/search", bind<search_repo>(state));
  r.get("/repos/{repo_id}/browse", bind<browse_repo_directory>(state));
  return r;
}

}  // namespace zq::server::routes::repo
