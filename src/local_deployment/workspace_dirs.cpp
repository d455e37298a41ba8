// Putting a workspace on disk (create) and making an existing one usable again
// before every use (ensure_container_exists): its directory, one worktree or
// link per repository, the project files and images, the information files,
// and the directory stored as the workspace's container_ref.
#include <spdlog/spdlog.h>

#include <map>

#include "db/models/project.h"
#include "db/models/task.h"
#include "db/models/workspace_repo.h"
#include "local_deployment/local_container_service.h"
#include "services/attempts/worktree_manager/worktree_manager.h"
#include "utils/text/text.h"

namespace zq::local_deployment {

namespace fs = std::filesystem;
using services::container::ContainerError;
using services::container::ContainerResult;
using services::workspace_manager::WorkspaceManager;

namespace {

// Shared by create and ensure_container_exists, so both refuse such a workspace with the same text
// unless its project is general.
constexpr std::string_view kNoRepositories = "Workspace has no repositories configured";

// Unwraps a lookup by id and keeps its two failures apart: a database error is passed on, while a
// query that worked but found nothing becomes row_not_found.
template <class T>
ContainerResult<T> found(std::expected<std::optional<T>, db::DbError> row) {
  if (!row) return std::unexpected(ContainerError(std::move(row.error())));
  if (!*row) return std::unexpected(ContainerError(db::DbError::row_not_found()));
  return std::move(**row);
}

// The result depends on the task's title, so a renamed task gives a different path. For that
// reason ensure_container_exists comes here only when no container_ref is stored yet.
ContainerResult<fs::path> computed_workspace_dir(const utils::Uuid& workspace_id, std::string_view task_title) {
  auto base = services::worktree_manager::WorktreeManager::get_worktree_base_dir();
  if (!base) return std::unexpected(ContainerError(std::move(base.error())));
  return *base / LocalContainerService::dir_name_from_workspace(workspace_id, task_title);
}

// Used for what is stored and for what is returned, so callers see the same text as the database.
std::string dir_text(const fs::path& dir) { return utils::utf8_lossy(dir.native()); }

bool is_general(const db::models::Project& project) { return project.project_type == "general"; }

// A workspace of a "general" project with no repository: a plain directory
// holding only the task's images.
struct GeneralWorkspace {
  // Either the stored directory, the project's own one or the computed one; the caller has already
  // chosen.
  fs::path dir;
  bool store_ref = false;  // the workspace has no container_ref yet
};

// Shared by create and ensure_container_exists: the general workspace's
// directory made, the images copied, the directory stored when asked.
awaitable<ContainerResult<std::string>> prepare_general_workspace(
    const db::DBService& db, const services::image::ImageService& images, const db::models::Workspace& workspace,
    GeneralWorkspace general) {
  // Captures by reference, which holds because the job is awaited before this coroutine and its
  // parameters go away.
  auto job = utils::run_blocking([&]() -> ContainerResult<std::string> {
    std::error_code ec;
    // An existing directory is no error here, so the same workspace can be prepared again on every
    // use.
    fs::create_directories(general.dir, ec);
    if (ec) return std::unexpected(ContainerError::io(ec));
    // Images are an extra: a failed copy is logged and the workspace stays usable. Failing to make
    // or store the directory, in contrast, ends the call.
    if (auto copied = images.copy_task_images_to_worktree(general.dir, workspace.task_id, workspace.agent_working_dir);
        !copied)
      spdlog::warn("Failed to copy task images to general workspace: {}", copied.error().to_string());
    const auto text = dir_text(general.dir);
    // Stored only once the directory exists, so a failure above leaves no new reference behind.
    if (general.store_ref)
      if (auto stored = db::models::Workspace::update_container_ref(db.pool(), workspace.id, text); !stored)
        return std::unexpected(ContainerError(std::move(stored.error())));
    return text;
  });
  co_return co_await std::move(job);
}

// What creation and restoration put beside the entries: project files,
// images and the information files in the current language.
awaitable<ContainerResult<void>> fill_workspace(LocalContainerService& service, const fs::path& dir,
                                                const db::models::Workspace& workspace,
                                                const std::vector<db::models::Repo>& repos,
                                                const std::vector<db::models::WorkspaceRepo>& rows) {
  // A failure here ends the filling before the information files are written. Those come last
  // because their language has to be looked up first.
  auto copy = service.copy_files_and_images(dir, workspace);
  if (auto copied = co_await std::move(copy); !copied) co_return copied;
  auto locale = service.effective_locale();
  std::string language = co_await std::move(locale);
  auto info = LocalContainerService::create_workspace_config_files(workspace.id, dir, repos, rows, std::move(language));
  co_return co_await std::move(info);
}

}  // namespace

std::string LocalContainerService::dir_name_from_workspace(const utils::Uuid& workspace_id,
                                                           std::string_view task_title) {
  // The id part keeps two tasks with the same title from sharing a directory; the title part makes
  // the folder recognisable.
  return utils::short_uuid(workspace_id) + "-" + utils::git_branch_id(task_title);
}

// Loads the rows, makes the entries, fills in the files, and only then stores the directory. A
// failure on the way returns early and leaves the row's container_ref as it was.
awaitable<ContainerResult<std::string>> LocalContainerService::create(db::models::Workspace workspace) {
  struct Loaded {
    fs::path dir;
    std::vector<db::models::WorkspaceRepo> rows;
    db::models::Project project;
    std::vector<db::models::Repo> repos;
  };
  auto load = utils::run_blocking([&]() -> ContainerResult<Loaded> {
    auto task = found(db::models::Task::find_by_id(db().pool(), workspace.task_id));
    if (!task) return std::unexpected(task.error());
    auto dir = computed_workspace_dir(workspace.id, task->title);
    if (!dir) return std::unexpected(dir.error());
    auto rows = db::models::WorkspaceRepo::find_by_workspace_id(db().pool(), workspace.id);
    if (!rows) return std::unexpected(ContainerError(rows.error()));
    auto project = found(db::models::Project::find_by_id(db().pool(), task->project_id));
    if (!project) return std::unexpected(project.error());
    Loaded loaded{std::move(*dir), std::move(*rows), std::move(*project), {}};
    // Without rows there are no repositories to fetch, and the project's type decides below
    // whether that is allowed.
    if (loaded.rows.empty()) return loaded;
    auto repos = db::models::WorkspaceRepo::find_repos_for_workspace(db().pool(), workspace.id);
    if (!repos) return std::unexpected(ContainerError(repos.error()));
    loaded.repos = std::move(*repos);
    return loaded;
  });
  auto loaded = co_await std::move(load);
  if (!loaded) co_return std::unexpected(loaded.error());
  const fs::path& dir = loaded->dir;

  if (loaded->rows.empty()) {
    if (!is_general(loaded->project)) co_return std::unexpected(ContainerError::other(std::string(kNoRepositories)));
    // A directory set in a general project's settings wins over the computed one; an empty setting
    // counts as none. The true asks for the chosen path to be stored.
    const auto& own = loaded->project.default_agent_working_dir;
    auto general = prepare_general_workspace(db(), *image_service_, workspace,
                                             {own && !own->empty() ? fs::path(*own) : dir, true});
    co_return co_await std::move(general);
  }

  std::map<utils::Uuid, const db::models::WorkspaceRepo*> rows;
  bool any_reference = false;
  for (const auto& row : loaded->rows) {
    // The map points into loaded->rows, so that vector must not change while the map is in use.
    rows.emplace(row.repo_id, &row);
    any_reference |= row.worktree_status == "reference";
  }
  std::vector<services::workspace_manager::RepoWorkspaceInput> inputs;
  for (const auto& repo : loaded->repos) {
    const auto row = rows.find(repo.id);
    // Matched by id, since the rows and the repositories come from separate queries and need not
    // be in the same order. A repository without a row gets an empty target branch. The inputs
    // hold copies, which leaves loaded->repos whole for fill_workspace.
    inputs.push_back({repo, row == rows.end() ? std::string() : row->second->target_branch});
  }
  // One reference repository makes the whole workspace lazy: every entry a link.
  auto make = any_reference ? WorkspaceManager::create_workspace_lazy(dir, std::move(inputs))
                            : WorkspaceManager::create_workspace(dir, std::move(inputs), workspace.branch);
  // No container_ref has been written yet, so a failed creation leaves none pointing at a
  // half-made directory.
  if (auto made = co_await std::move(make); !made) co_return std::unexpected(ContainerError(std::move(made.error())));

  // fill_workspace takes the directory and the lists by reference; loaded keeps them alive until
  // it has been awaited.
  auto beside = fill_workspace(*this, dir, workspace, loaded->repos, loaded->rows);
  if (auto filled = co_await std::move(beside); !filled) co_return std::unexpected(filled.error());

  // The last step on purpose: once the reference is stored, the directory has its entries, files
  // and images.
  auto store = utils::run_blocking([&]() -> ContainerResult<std::string> {
    const auto text = dir_text(dir);
    if (auto stored = db::models::Workspace::update_container_ref(db().pool(), workspace.id, text); !stored)
      return std::unexpected(ContainerError(std::move(stored.error())));
    return text;
  });
  co_return co_await std::move(store);
}

// The blocking job settles the directory and whether this is a general workspace. A general one
// then takes the same path as in create; for the others the entries are repaired, a missing
// reference is stored and the files beside the entries are filled in again.
awaitable<ContainerResult<std::string>> LocalContainerService::ensure_container_exists(
    db::models::Workspace workspace) {
  struct Loaded {
    std::vector<db::models::WorkspaceRepo> rows;
    std::vector<db::models::Repo> repos;
    fs::path dir;
    // Set only for a workspace without repositories; its presence is what selects the general path
    // after loading.
    std::optional<GeneralWorkspace> general;
  };
  auto load = utils::run_blocking([&]() -> ContainerResult<Loaded> {
    // Every use counts as activity for the clean-up of idle workspaces, also one that fails later.
    if (auto touched = db::models::Workspace::touch(db().pool(), workspace.id); !touched)
      return std::unexpected(ContainerError(touched.error()));
    auto rows = db::models::WorkspaceRepo::find_by_workspace_id(db().pool(), workspace.id);
    if (!rows) return std::unexpected(ContainerError(rows.error()));
    auto repos = db::models::WorkspaceRepo::find_repos_for_workspace(db().pool(), workspace.id);
    if (!repos) return std::unexpected(ContainerError(repos.error()));
    Loaded loaded{std::move(*rows), std::move(*repos), {}, {}};
    if (workspace.container_ref) loaded.dir = *workspace.container_ref;
    // The usual case of a workspace in use: directory and repositories are known, so neither the
    // task nor the project has to be read.
    if (!loaded.repos.empty() && workspace.container_ref) return loaded;

    auto task = found(db::models::Task::find_by_id(db().pool(), workspace.task_id));
    if (!task) return std::unexpected(task.error());
    if (loaded.repos.empty()) {
      auto project = found(db::models::Project::find_by_id(db().pool(), task->project_id));
      if (!project) return std::unexpected(project.error());
      if (!is_general(*project)) return std::unexpected(ContainerError::other(std::string(kNoRepositories)));
      const auto& own = project->default_agent_working_dir;
      // The stored directory goes before the project's setting, so changing that setting later
      // does not move an existing workspace. There is nothing to store again, hence false.
      if (workspace.container_ref) {
        loaded.general = GeneralWorkspace{loaded.dir, false};
        return loaded;
      }
      if (own && !own->empty()) {
        // A first use with a directory set in the project: it is taken as it is and stored, and no
        // path is computed.
        loaded.general = GeneralWorkspace{*own, true};
        return loaded;
      }
    }
    // Two kinds get here, both without a container_ref: workspaces with repositories, and general
    // ones whose project sets no directory.
    auto dir = computed_workspace_dir(workspace.id, task->title);
    if (!dir) return std::unexpected(dir.error());
    loaded.dir = std::move(*dir);
    if (loaded.repos.empty()) loaded.general = GeneralWorkspace{loaded.dir, true};
    return loaded;
  });
  auto loaded = co_await std::move(load);
  if (!loaded) co_return std::unexpected(loaded.error());
  if (loaded->general) {
    auto general = prepare_general_workspace(db(), *image_service_, workspace, std::move(*loaded->general));
    co_return co_await std::move(general);
  }
  const fs::path& dir = loaded->dir;

  // Create looks at the references as a whole, but repair gets each repository's own status, so
  // one workspace can hold worktrees and links side by side.
  std::map<utils::Uuid, db::models::WorktreeStatus> statuses;
  std::map<utils::Uuid, std::string> target_branches;
  for (const auto& row : loaded->rows) {
    statuses[row.repo_id] = db::models::worktree_status_from_text(row.worktree_status);
    target_branches[row.repo_id] = row.target_branch;
  }
  // The maps are moved in, but loaded->repos is copied or only read, because fill_workspace needs
  // it afterwards.
  auto repair = WorkspaceManager::ensure_workspace_exists_with_status(dir, loaded->repos, workspace.branch,
                                                                      std::move(statuses), std::move(target_branches));
  if (auto repaired = co_await std::move(repair); !repaired)
    co_return std::unexpected(ContainerError(std::move(repaired.error())));

  // Written only when it was missing and only after the repair worked, so an existing reference is
  // never replaced here.
  if (!workspace.container_ref) {
    auto store = utils::run_blocking(
        [&] { return db::models::Workspace::update_container_ref(db().pool(), workspace.id, dir_text(dir)); });
    if (auto stored = co_await std::move(store); !stored) co_return std::unexpected(ContainerError(stored.error()));
  }

  // Runs on every use and not just the first, so the project files, images and information files
  // are brought up again even for a workspace that was already complete.
  auto beside = fill_workspace(*this, dir, workspace, loaded->repos, loaded->rows);
  if (auto filled = co_await std::move(beside); !filled) co_return std::unexpected(filled.error());
  co_return dir_text(dir);
}

}  // namespace zq::local_deployment
