#include "server/routes/projects.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "db/models/project.h"
#include "db/models/project_repo.h"
#include "server/error/service_errors.h"
#include "server/http/extract.h"
#include "server/middleware/model_loaders.h"
#include "server/reply.h"
#include "services/file_search/file_search_cache.h"
#include "services/project/project_service.h"
#include "services/repo/repo_service.h"
#include "utils/runtime.h"
#include "utils/text.h"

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

// The handlers' shared state; lives as long as the router.
struct Ctx {
  AppState state;
  ProjectService projects;
  services::repo::RepoService repos;
  const db::Pool& pool() const { return state.db.pool(); }
};

awaitable<http::Response> get_projects(const Ctx& ctx) {
  auto work = utils::run_blocking([&] { return Project::find_visible(ctx.pool()); });
  auto found = co_await std::move(work);
  if (!found) co_return ApiError(found.error()).into_response();
  co_return ok(std::move(*found));
}

awaitable<http::Response> create_project(const Ctx& ctx, http::Request& req) {
  auto body = http::json_body<CreateProject>(req);
  if (!body) co_return std::move(body.error());
  spdlog::debug("Creating project '{}'", body->name);
  auto work = utils::run_blocking([&] { return ctx.projects.create_project(ctx.pool(), ctx.repos, *body); });
  auto made = co_await std::move(work);
  if (!made) {
    switch (made.error().kind()) {
      case Kind::PathNotFound: co_return refused("The specified path does not exist");
      case Kind::PathNotDirectory: co_return refused("The specified path is not a directory");
      case Kind::NotGitRepository: co_return refused("The specified directory is not a git repository");
      case Kind::DuplicateGitRepoPath: co_return refused("Duplicate repository path provided");
      case Kind::DuplicateRepositoryName: co_return refused("Duplicate repository name provided");
      case Kind::InvalidProjectType: co_return ApiError::bad_request(made.error().to_string()).into_response();
      default:
        co_return to_api_error(ProjectServiceError::project(
                                   db::models::ProjectError::create_failed(made.error().to_string())))
            .into_response();
    }
  }
  ctx.state.analytics.track("project_created", {{"project_id", made->id.to_string()},
                                                {"repository_count", body->repositories.size()},
                                                {"trigger", "manual"}});
  co_return ok(std::move(*made));
}

awaitable<http::Response> update_project(const Ctx& ctx, http::Request& req) {
  auto project = req.extensions.take<Project>();
  auto body = http::json_body<UpdateProject>(req);
  if (!body) co_return std::move(body.error());
  if (body->project_type && !services::project::is_known_project_type(*body->project_type))
    co_return ApiError::bad_request(services::project::invalid_project_type_message(*body->project_type))
        .into_response();
  auto work = utils::run_blocking([&] { return Project::update(ctx.pool(), project->id, *body); });
  auto updated = co_await std::move(work);
  if (!updated) {
    spdlog::error("Failed to update project: {}", updated.error().message());
    co_return http::Response::empty(500);
  }
  co_return ok(std::move(*updated));
}

awaitable<http::Response> delete_project(const Ctx& ctx, http::Request& req) {
  auto project = req.extensions.take<Project>();
  auto work = utils::run_blocking([&] { return ctx.projects.delete_project(ctx.pool(), project->id); });
  auto deleted = co_await std::move(work);
  if (!deleted) {
    spdlog::error("Failed to delete project: {}", deleted.error().to_string());
    co_return http::Response::empty(500);
  }
  if (*deleted == 0) co_return http::Response::empty(404);
  ctx.state.analytics.track("project_deleted", {{"project_id", project->id.to_string()}});
  co_return ok(utils::Unit{});
}

awaitable<http::Response> get_project_repositories(const Ctx& ctx, http::Request& req) {
  auto project = req.extensions.take<Project>();
  auto work = utils::run_blocking([&] { return ctx.projects.get_repositories(ctx.pool(), project->id); });
  auto repos = co_await std::move(work);
  if (!repos) co_return to_api_error(repos.error()).into_response();
  co_return ok(std::move(*repos));
}

awaitable<http::Response> add_project_repository(const Ctx& ctx, http::Request& req) {
  auto project = req.extensions.take<Project>();
  auto body = http::json_body<CreateProjectRepo>(req);
  if (!body) co_return std::move(body.error());
  const std::string pid = project->id.to_string();
  spdlog::debug("Adding repository '{}' to project {} (path: {})", body->display_name, pid, body->git_repo_path);
  auto work = utils::run_blocking([&] { return ctx.projects.add_repository(ctx.pool(), ctx.repos, *project, *body); });
  auto added = co_await std::move(work);
  if (!added) {
    auto refuse = [&](std::string_view why, std::string_view message) {
      spdlog::warn("Failed to add repository to project {}: {}", pid, why);
      return refused(message);
    };
    switch (added.error().kind()) {
      case Kind::PathNotFound: co_return refuse("path does not exist", "The specified path does not exist");
      case Kind::PathNotDirectory:
        co_return refuse("path is not a directory", "The specified path is not a directory");
      case Kind::NotGitRepository:
        co_return refuse("not a git repository", "The specified directory is not a git repository");
      case Kind::DuplicateGitRepoPath:
        co_return refuse("duplicate repository path", "A repository with this path already exists in the project");
      default: co_return to_api_error(added.error()).into_response();
    }
  }
  ctx.state.analytics.track("project_repository_added",
                            {{"project_id", pid}, {"repository_id", added->id.to_string()}});
  co_return ok(std::move(*added));
}

awaitable<http::Response> search_project_files(const Ctx& ctx, http::Request& req) {
  auto project = req.extensions.take<Project>();
  auto query = http::query<SearchQuery>(req);
  if (!query) co_return std::move(query.error());
  if (utils::trim_whitespace(query->q).empty()) co_return refused(kBlankQuery);
  auto work = utils::run_blocking([&] { return ctx.projects.get_repositories(ctx.pool(), project->id); });
  auto repos = co_await std::move(work);
  if (!repos) {
    spdlog::error("Failed to get repositories: {}", repos.error().to_string());
    co_return http::Response::empty(500);
  }
  auto search = ctx.projects.search_files(*ctx.state.file_search, std::move(*repos), std::move(*query));
  auto hits = co_await std::move(search);
  co_return ok(std::move(hits));
}

// The two routes below name a project without loading it.
struct PairIds {
  utils::Uuid project_id;
  utils::Uuid repo_id;
};

std::expected<PairIds, http::Response> pair_ids(const http::Request& req) {
  auto project_id = http::path_uuid(req, "id");
  if (!project_id) return std::unexpected(std::move(project_id.error()));
  auto repo_id = http::path_uuid(req, "repo_id");
  if (!repo_id) return std::unexpected(std::move(repo_id.error()));
  return PairIds{*project_id, *repo_id};
}

awaitable<http::Response> get_project_repository(const Ctx& ctx, http::Request& req) {
  auto ids = pair_ids(req);
  if (!ids) co_return std::move(ids.error());
  auto work = utils::run_blocking(
      [&] { return ProjectRepo::find_by_project_and_repo(ctx.pool(), ids->project_id, ids->repo_id); });
  auto found = co_await std::move(work);
  if (!found) co_return ApiError(found.error()).into_response();
  if (!*found) co_return ApiError::bad_request("Repository not found in project").into_response();
  co_return ok(std::move(**found));
}

awaitable<http::Response> delete_project_repository(const Ctx& ctx, http::Request& req) {
  auto ids = pair_ids(req);
  if (!ids) co_return std::move(ids.error());
  const std::string pid = ids->project_id.to_string();
  const std::string rid = ids->repo_id.to_string();
  spdlog::debug("Removing repository {} from project {}", rid, pid);
  auto work =
      utils::run_blocking([&] { return ctx.projects.delete_repository(ctx.pool(), ids->project_id, ids->repo_id); });
  auto removed = co_await std::move(work);
  if (!removed) {
    if (removed.error().kind() != Kind::RepositoryNotFound) co_return to_api_error(removed.error()).into_response();
    spdlog::warn("Failed to remove repository {} from project {}: not found", rid, pid);
    co_return refused("Repository not found");
  }
  ctx.state.analytics.track("project_repository_removed", {{"project_id", pid}, {"repository_id", rid}});
  co_return ok(utils::Unit{});
}

using CtxHandler = awaitable<http::Response> (*)(const Ctx&, http::Request&);

http::Handler handle(const std::shared_ptr<const Ctx>& ctx, CtxHandler handler) {
  return [ctx, handler](http::Request& req) { return handler(*ctx, req); };
}

}  // namespace


http::Router router(const AppState& state) {
  auto ctx = std::make_shared<const Ctx>(Ctx{state, {}, {}});
  http::Router r;
  r.get("/projects", [ctx](http::Request&) { return get_projects(*ctx); });
  r.post("/projects", handle(ctx, create_project));
  r.get("/projects/{id}/repositories/{repo_id}", handle(ctx, get_project_repository));
  r.del("/projects/{id}/repositories/{repo_id}", handle(ctx, delete_project_repository));

  http::Router loaded;
  loaded.get("/projects/{id}", [](http::Request& req) -> awaitable<http::Response> {
    co_return ok(*req.extensions.take<Project>());
  });
  loaded.put("/projects/{id}", handle(ctx, update_project));
  loaded.del("/projects/{id}", handle(ctx, delete_project));
  loaded.get("/projects/{id}/search", handle(ctx, search_project_files));
  loaded.get("/projects/{id}/repositories", handle(ctx, get_project_repositories));
  loaded.post("/projects/{id}/repositories", handle(ctx, add_project_repository));
  loaded.layer(middleware::load_record_middleware<Project>(state.db, middleware::kProjectLoader, &Project::find_by_id));
  r.merge(std::move(loaded));
  return r;
}

}  // namespace zq::server::routes::projects
