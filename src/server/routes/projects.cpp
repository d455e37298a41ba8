/*
 * Answers the HTTP requests under /projects. A handler reads the request, hands database and disk
 * work to `blocking`, waits for it and turns the result into a response. The routes gathered in
 * `loaded` find their Project in the request's extensions, where the middleware put it, while the
 * two routes on a single repository link parse both ids themselves. Expected refusals go out
 * through `refused`, other errors as an ApiError or a bare status. Creating, deleting, linking,
 * unlinking and opening an editor report an analytics event, and only after they have succeeded.
 */
#include "server/routes/projects.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "db/models/project.h"
#include "db/models/project_repo.h"
#include "db/models/task.h"
#include "server/error/service_errors.h"
#include "server/http/extract.h"
#include "server/http/websocket.h"
#include "server/middleware/model_loaders.h"
#include "server/reply.h"
#include "server/routes/events.h"
#include "server/routes/handler.h"
#include "server/routes/open_editor.h"
#include "server/routes/path_input.h"
#include "services/app/project/project_service.h"
#include "services/app/repo/repo_service.h"
#include "services/attempts/container/task_deletion.h"
#include "services/files/file_search/file_search_cache.h"
#include "utils/text/text.h"

namespace zq::server::routes::projects {

namespace {

using boost::asio::awaitable;
using db::models::CreateProject;
using db::models::CreateProjectRepo;
using db::models::Project;
using db::models::ProjectRepo;
using db::models::UpdateProject;
using services::file_search::SearchQuery;
using services::project::ProjectService;
using services::project::ProjectServiceError;
using Kind = ProjectServiceError::Kind;

constexpr std::string_view kBlankQuery = "Query parameter 'q' is required and cannot be empty";

// Both services hold no state.
const ProjectService kProjects;
const services::repo::RepoService kRepos;

// The lambda reads `state` by reference. That holds because the coroutine stays suspended, with
// its frame alive, until the work is done; the other handlers rely on the same rule for their
// locals. Hidden projects are left out of the list, though they can still be read by id.
awaitable<http::Response> get_projects(const AppState& state, http::Request&) {
  auto work = blocking([&] { return Project::find_visible(state.db.pool()); });
  auto found = co_await std::move(work);
  if (!found) co_return ApiError(found.error()).into_response();
  co_return ok(std::move(*found));
}

awaitable<http::Response> create_project(const AppState& state, http::Request& req) {
  auto body = http::json_body<CreateProject>(req);
  // On failure `json_body` yields a finished response, so the handler just passes it on. A body
  // without `repositories`, for instance, ends here with 422.
  if (!body) co_return std::move(body.error());
  // A general project's name becomes a folder name.
  if (auto refusal = refuse_nul({{"name", body->name}, {"default_agent_working_dir", body->default_agent_working_dir}}))
    co_return std::move(*refusal);
  // Runs over the whole list before the service is called, so a NUL in the last repository still
  // stops the request before anything is written.
  for (const auto& repo : body->repositories)
    if (auto refusal = refuse_nul({{"git_repo_path", repo.git_repo_path}})) co_return std::move(*refusal);
  spdlog::debug("Creating project '{}'", body->name);
  auto work = blocking([&] { return kProjects.create_project(state.db.pool(), kRepos, *body); });
  auto made = co_await std::move(work);
  if (!made) {
    // Sorts the service's errors into three answers: the five expected mistakes about repositories
    // become `refused` with a fixed text, an invalid type or path becomes a 400 with the service's
    // own text, and whatever is left is wrapped as a failed creation. A new Kind falls into the
    // last group unless it gets a case here.
    switch (made.error().kind()) {
      case Kind::PathNotFound: co_return refused("The specified path does not exist");
      case Kind::PathNotDirectory: co_return refused("The specified path is not a directory");
      case Kind::NotGitRepository: co_return refused("The specified directory is not a git repository");
      case Kind::DuplicateGitRepoPath: co_return refused("Duplicate repository path provided");
      case Kind::DuplicateRepositoryName: co_return refused("Duplicate repository name provided");
      case Kind::InvalidProjectType:
      case Kind::InvalidPath: co_return ApiError::bad_request(made.error().to_string()).into_response();
      default:
        co_return ApiError(db::models::ProjectError::create_failed(made.error().to_string())).into_response();
    }
  }
  // Must come before the return, which moves the project out of `made`. The count is the number of
  // repositories in the body.
  state.analytics.track_if_analytics_allowed("project_created", {{"project_id", made->id.to_string()},
                                                {"repository_count", body->repositories.size()},
                                                {"trigger", "manual"}});
  co_return ok(std::move(*made));
}

// The loaded project is dereferenced without a check, so this handler may only be registered
// behind `load_project_middleware`. The same goes for every handler here that calls
// `take<Project>()`.
awaitable<http::Response> get_project(const AppState&, http::Request& req) {
  co_return ok(*req.extensions.take<Project>());
}

awaitable<http::Response> update_project(const AppState& state, http::Request& req) {
  auto project = req.extensions.take<Project>();
  auto body = http::json_body<UpdateProject>(req);
  if (!body) co_return std::move(body.error());
  // The type is checked only when the body has one. It has to be known before the directory check
  // below, which applies the rules of that type: `/etc` is refused for a coding project, while a
  // general one needs an absolute or `~/` path.
  if (body->project_type && !services::project::is_known_project_type(*body->project_type))
    co_return ApiError::bad_request(services::project::invalid_project_type_message(*body->project_type))
        .into_response();
  if (auto refusal = refuse_nul({{"default_agent_working_dir", body->default_agent_working_dir}}))
    co_return std::move(*refusal);
  // A new directory is checked against the type the project will have.
  if (body->default_agent_working_dir)
    if (auto why = services::project::working_dir_refusal(body->project_type.value_or(project->project_type),
                                                          *body->default_agent_working_dir))
      co_return ApiError::bad_request(*why).into_response();
  // Fields that are absent or null keep their stored value: `{"hidden": true, "name": null}` hides
  // a project called `p` and leaves its name alone.
  auto work = blocking([&] { return Project::update(state.db.pool(), project->id, *body); });
  auto updated = co_await std::move(work);
  // Deleted since the loader read it: answered as the loader answers a missing project.
  if (!updated && updated.error().kind() == db::DbErrorKind::RowNotFound) co_return http::Response::empty(404);
  // The client gets only an empty 500; the reason is written to the log.
  if (!updated) {
    spdlog::error("Failed to update project: {}", updated.error().message());
    co_return http::Response::empty(500);
  }
  co_return ok(std::move(*updated));
}

// A task deleted by another request meanwhile.
bool project_task_already_gone(const db::models::WorkspaceError& e) {
  // `get_if` gives null when the error holds something other than a database error, so such an
  // error counts as a real failure and stops the deletion of the project.
  const auto* db_error = std::get_if<db::DbError>(&e.value);
  return db_error != nullptr && db_error->kind() == db::DbErrorKind::RowNotFound;
}

// Works in a fixed order: list the tasks, delete them one by one, then delete the project itself.
// A failure on the way returns before the project is touched, so it stays in place together with
// the tasks not yet reached, and the request can be sent again to go on from there. Tasks deleted
// before the failure stay deleted.
awaitable<http::Response> delete_project(const AppState& state, http::Request& req) {
  auto project = req.extensions.take<Project>();
  // Each task goes as a task deletion would take it, so that no agent of the
  // project outlives the records that could stop it.
  auto listing = blocking([&] { return db::models::Task::find_by_project_id(state.db.pool(), project->id); });
  auto tasks = co_await std::move(listing);
  if (!tasks) {
    spdlog::error("Failed to delete project: {}", tasks.error().to_string());
    co_return http::Response::empty(500);
  }
  for (auto& task : *tasks) {
    // Each deletion is awaited before the next one starts. The task is moved out of the list, so
    // its entry must not be read afterwards.
    auto deleting = services::container::delete_task_and_its_runs(state.containers, *state.background, std::move(task));
    auto deleted = co_await std::move(deleting);
    // A task that is already gone is what this loop wants to reach, so that error is passed over
    // and the loop goes on.
    if (!deleted && !project_task_already_gone(deleted.error())) {
      spdlog::error("Failed to delete project: {}", deleted.error().to_string());
      co_return http::Response::empty(500);
    }
  }
  auto work = blocking([&] { return kProjects.delete_project(state.db.pool(), project->id); });
  auto deleted = co_await std::move(work);
  if (!deleted) {
    spdlog::error("Failed to delete project: {}", deleted.error().to_string());
    co_return http::Response::empty(500);
  }
  // Zero deleted rows means that another request removed the project after the middleware had
  // loaded it. The answer is then the 404 of a missing project, and no event is reported for a
  // deletion that happened elsewhere.
  if (*deleted == 0) co_return http::Response::empty(404);
  state.analytics.track_if_analytics_allowed("project_deleted", {{"project_id", project->id.to_string()}});
  co_return ok(utils::Unit{});
}

awaitable<http::Response> get_project_repositories(const AppState& state, http::Request& req) {
  auto project = req.extensions.take<Project>();
  auto work = blocking([&] { return kProjects.get_repositories(state.db.pool(), project->id); });
  auto repos = co_await std::move(work);
  if (!repos) co_return to_api_error(repos.error()).into_response();
  co_return ok(std::move(*repos));
}

// Works in two steps: it settles on a folder, then starts the editor there. The folder is the
// requested `git_repo_path` if the project may open it, or else the path of the project's first
// repository.
awaitable<http::Response> open_project_in_editor(const AppState& state, http::Request& req) {
  auto project = req.extensions.take<Project>();
  auto body = http::json_body<std::optional<OpenEditorRequest>>(req);
  if (!body) co_return std::move(body.error());
  // The body may hold no request at all, in which case a default one takes its place.
  const OpenEditorRequest request = body->value_or(OpenEditorRequest{});
  // Everything that needs the database happens inside this one piece of blocking work. Its result
  // is either a folder or an ApiError, so a failed lookup, a forbidden path and a project without
  // repositories all leave through the single check after the await.
  auto choosing = blocking([&]() -> std::expected<std::filesystem::path, ApiError> {
    if (request.git_repo_path) {
      // The result has two layers: the outer one says whether the check could be made, the inner
      // bool whether the path is permitted. Testing only the outer one would let a forbidden path
      // through.
      auto allowed = folder_the_project_may_open(state.db.pool(), *project, *request.git_repo_path);
      if (!allowed) return std::unexpected(ApiError(std::move(allowed.error())));
      if (!*allowed)
        return std::unexpected(ApiError::bad_request(
            "git_repo_path must lie inside a registered repository, a workspace or the project's working directory"));
      return std::filesystem::path(*request.git_repo_path);
    }
    auto repos = kProjects.get_repositories(state.db.pool(), project->id);
    if (!repos) return std::unexpected(to_api_error(repos.error()));
    // Guards the `front()` below, which is undefined on an empty list.
    if (repos->empty()) return std::unexpected(ApiError::bad_request("Project has no repositories"));
    return std::filesystem::path(repos->front().path);
  });
  auto folder = co_await std::move(choosing);
  if (!folder) co_return folder.error().into_response();

  auto opening = open_in_editor(state, request.editor_type, *folder);
  auto opened = co_await std::move(opening);
  const auto id = project->id.to_string();
  if (!opened) {
    spdlog::error("Failed to open editor for project {}: {}", id, opened.error().to_string());
    co_return ApiError(std::move(opened.error())).into_response();
  }
  spdlog::info("Opened editor for project {} at path: {}{}", id, folder->string(), remote_mode_suffix(*opened));
  // `opened` is still read here, so this has to stay ahead of the return that moves its value out.
  // `editor_type` is sent as JSON null when the request names no editor.
  state.analytics.track_if_analytics_allowed(
      "project_editor_opened",
      {{"project_id", id},
       {"editor_type", request.editor_type ? nlohmann::ordered_json(*request.editor_type) : nullptr},
       {"remote_mode", opened->has_value()}});
  co_return ok(OpenEditorResponse{std::move(*opened)});
}

// The warning and answer of an expected refusal to link a repository.
http::Response add_refused(Kind kind, const std::string& project_id) {
  // The texts for a duplicate are the starting values, and the branches below replace them for the
  // three path errors. Any other Kind would therefore be reported as a duplicate, so the caller
  // must pass only the four kinds it lists.
  std::string_view why = "duplicate repository path";
  std::string_view message = "A repository with this path already exists in the project";
  if (kind == Kind::PathNotFound) {
    why = "path does not exist";
    message = "The specified path does not exist";
  } else if (kind == Kind::PathNotDirectory) {
    why = "path is not a directory";
    message = "The specified path is not a directory";
  } else if (kind == Kind::NotGitRepository) {
    why = "not a git repository";
    message = "The specified directory is not a git repository";
  }
  spdlog::warn("Failed to add repository to project {}: {}", project_id, why);
  return refused(message);
}

awaitable<http::Response> add_project_repository(const AppState& state, http::Request& req) {
  auto project = req.extensions.take<Project>();
  auto body = http::json_body<CreateProjectRepo>(req);
  if (!body) co_return std::move(body.error());
  if (auto refusal = refuse_nul({{"git_repo_path", body->git_repo_path}})) co_return std::move(*refusal);
  const std::string pid = project->id.to_string();
  spdlog::debug("Adding repository '{}' to project {} (path: {})", body->display_name, pid, body->git_repo_path);
  auto work = blocking([&] { return kProjects.add_repository(state.db.pool(), kRepos, *project, *body); });
  auto added = co_await std::move(work);
  if (!added) {
    // Only these four kinds are everyday refusals with a warning in the log. The rest go through
    // `to_api_error`, such as a relative path or a general project, which takes no repositories;
    // both end as a 400.
    switch (added.error().kind()) {
      case Kind::PathNotFound:
      case Kind::PathNotDirectory:
      case Kind::NotGitRepository:
      case Kind::DuplicateGitRepoPath: co_return add_refused(added.error().kind(), pid);
      default: co_return to_api_error(added.error()).into_response();
    }
  }
  // Reads the id of the new link before the return moves it away.
  state.analytics.track_if_analytics_allowed("project_repository_added",
                            {{"project_id", pid}, {"repository_id", added->id.to_string()}});
  co_return ok(std::move(*added));
}

awaitable<http::Response> search_project_files(const AppState& state, http::Request& req) {
  auto project = req.extensions.take<Project>();
  // A request without any `q` already fails here with a 400; the check for a blank one below sees
  // only a `q` that was sent.
  auto query = http::query<SearchQuery>(req);
  if (!query) co_return std::move(query.error());
  if (auto refusal = refuse_nul({{"q", query->q}})) co_return std::move(*refusal);
  // Trimming makes `q=%20%20` count as empty. The query itself is passed on untrimmed.
  if (utils::trim_whitespace(query->q).empty()) co_return refused(kBlankQuery);
  auto work = blocking([&] { return kProjects.get_repositories(state.db.pool(), project->id); });
  auto repos = co_await std::move(work);
  if (!repos) {
    spdlog::error("Failed to get repositories: {}", repos.error().to_string());
    co_return http::Response::empty(500);
  }
  // The list and the query are moved into the search and must not be used after this call. A
  // project without repositories gives an empty result, not an error.
  auto search = kProjects.search_files(*state.file_search, std::move(*repos), std::move(*query));
  auto hits = co_await std::move(search);
  co_return ok(std::move(hits));
}

// The two routes below name a project without loading it.
struct PairIds {
  utils::Uuid project_id;
  utils::Uuid repo_id;
};

// The project id is parsed first, so when both ids are malformed the answer is about that one.
std::expected<PairIds, http::Response> pair_ids(const http::Request& req) {
  auto project_id = http::path_uuid(req, "id");
  if (!project_id) return std::unexpected(std::move(project_id.error()));
  auto repo_id = http::path_uuid(req, "repo_id");
  if (!repo_id) return std::unexpected(std::move(repo_id.error()));
  return PairIds{*project_id, *repo_id};
}

awaitable<http::Response> get_project_repository(const AppState& state, http::Request& req) {
  auto ids = pair_ids(req);
  if (!ids) co_return std::move(ids.error());
  auto work = blocking(
      [&] { return ProjectRepo::find_by_project_and_repo(state.db.pool(), ids->project_id, ids->repo_id); });
  auto found = co_await std::move(work);
  // `found` has two layers: the outer one fails on a database error, the inner one is empty when
  // the pair is not linked. Only after both checks may `**found` be read. An unlinked pair is
  // answered with 400, and so is an unknown project, since nothing here looks the project up.
  if (!found) co_return ApiError(found.error()).into_response();
  if (!*found) co_return ApiError::bad_request("Repository not found in project").into_response();
  co_return ok(std::move(**found));
}

awaitable<http::Response> delete_project_repository(const AppState& state, http::Request& req) {
  auto ids = pair_ids(req);
  if (!ids) co_return std::move(ids.error());
  const std::string pid = ids->project_id.to_string();
  const std::string rid = ids->repo_id.to_string();
  spdlog::debug("Removing repository {} from project {}", rid, pid);
  auto work =
      blocking([&] { return kProjects.delete_repository(state.db.pool(), ids->project_id, ids->repo_id); });
  auto removed = co_await std::move(work);
  if (!removed) {
    // A link that does not exist is an expected refusal, and the same answer covers a project id
    // nobody has. Other errors keep the status that `to_api_error` gives them.
    if (removed.error().kind() != Kind::RepositoryNotFound) co_return to_api_error(removed.error()).into_response();
    spdlog::warn("Failed to remove repository {} from project {}: not found", rid, pid);
    co_return refused("Repository not found");
  }
  state.analytics.track_if_analytics_allowed("project_repository_removed", {{"project_id", pid}, {"repository_id", rid}});
  co_return ok(utils::Unit{});
}

awaitable<void> handle_projects_ws(std::shared_ptr<http::WebSocket> socket,
                                   std::shared_ptr<const services::events::EventService> feed,
                                   std::chrono::milliseconds heartbeat) {
  // Socket and feed arrive as shared pointers by value, so the coroutine frame keeps both alive
  // for as long as the connection is served, well after the request that opened it has ended.
  auto opening = feed->stream_projects_raw();
  auto stream = co_await std::move(opening);
  co_await events::serve_list_socket(std::move(socket), std::move(stream), "projects", heartbeat);
}

awaitable<http::Response> stream_projects_ws(const AppState& state, http::Request& req) {
  if (auto upgradable = http::check_upgrade(req); !upgradable) co_return std::move(upgradable.error());
  // The lambda holds its own copies of the feed pointer and the ping period, so it does not reach
  // back into `state` or the request when the socket is ready. A later change of `ws_heartbeat`
  // affects only sockets opened after it.
  co_return http::upgrade(
      [feed = state.events, heartbeat = state.live.ws_heartbeat](std::shared_ptr<http::WebSocket> socket) {
        return handle_projects_ws(std::move(socket), feed, heartbeat);
      });
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router r;
  r.get("/projects", bind<get_projects>(state));
  r.get("/projects/stream/ws", bind<stream_projects_ws>(state));
  r.post("/projects", bind<create_project>(state));
  r.get("/projects/{id}/repositories/{repo_id}", bind<get_project_repository>(state));
  r.del("/projects/{id}/repositories/{repo_id}", bind<delete_project_repository>(state));

  // Kept as a router of its own so that the middleware covers these routes and no others. A
  // handler that calls `take<Project>()` has to be added here; on `r` it would find no project to
  // dereference.
  http::Router loaded;
  loaded.get("/projects/{id}", bind<get_project>(state));
  loaded.put("/projects/{id}", bind<update_project>(state));
  loaded.del("/projects/{id}", bind<delete_project>(state));
  loaded.get("/projects/{id}/search", bind<search_project_files>(state));
  loaded.get("/projects/{id}/repositories", bind<get_project_repositories>(state));
  loaded.post("/projects/{id}/repositories", bind<add_project_repository>(state));
  loaded.post("/projects/{id}/open-editor", bind<open_project_in_editor>(state));
  loaded.layer(middleware::load_project_middleware(state.db));
  r.merge(std::move(loaded));
  return r;
}

}  // namespace zq::server::routes::projects
