// Reference repositories (links a lazily made workspace keeps in place of
// worktrees) become worktrees before a run that needs them.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "services/attempts/container/container_service.h"
#include "utils/async/runtime.h"
#include "utils/text/text.h"

namespace zq::services::container {

using db::models::Repo;
using db::models::WorkspaceRepo;

// Tries the whole trimmed path as a repository name first, then only its first real component.
// With repositories "api" and "web", " /web/ " is cut to "web" and matches at once, while
// "api/src/lib" matches through "api".
std::optional<utils::Uuid> ContainerService::resolve_repo_id_from_working_dir(const std::vector<Repo>& repos,
                                                                               std::string_view working_dir) {
  working_dir = utils::trim_ascii(utils::trim_ascii(working_dir), "/");
  if (working_dir.empty()) return std::nullopt;
  auto by_name = [&](std::string_view name) -> std::optional<utils::Uuid> {
    auto it = std::ranges::find_if(repos, [&](const Repo& r) { return r.name == name; });
    return it == repos.end() ? std::nullopt : std::optional(it->id);
  };
  if (auto id = by_name(working_dir)) return id;
  for (const auto& component : std::filesystem::path(std::string(working_dir))) {
    const auto text = component.string();
    // Skips the parts that name no directory of their own, so "./api" still resolves to "api".
    if (text.empty() || text == "." || text == ".." || text == "/") continue;
    // The first real component decides alone: "docs/api" gives no repository, because "docs" is
    // unknown and "api" is not tried.
    return by_name(text);
  }
  return std::nullopt;
}

// Loads the workspace's reference rows, picks which of them the action needs, then makes each
// worktree and marks its row active. The repositories are handled one after another, so an early
// error return leaves those already done active.
awaitable<ContainerResult<void>> ContainerService::activate_reference_repos_for_execution(
    db::models::Workspace workspace, executors::ExecutorAction action, std::string container_ref) {
  const db::Pool& pool = db().pool();
  auto loading = utils::run_blocking(
      [&]() -> std::expected<std::pair<std::vector<WorkspaceRepo>, std::vector<Repo>>, db::DbError> {
        auto rows = WorkspaceRepo::find_by_workspace_id(pool, workspace.id);
        if (!rows) return std::unexpected(rows.error());
        std::erase_if(*rows, [](const WorkspaceRepo& r) {
          return db::models::worktree_status_from_text(r.worktree_status) != db::models::WorktreeStatus::reference;
        });
        // Without references there is nothing to activate, so the second query is saved.
        if (rows->empty()) return std::pair{std::move(*rows), std::vector<Repo>{}};
        auto repos = WorkspaceRepo::find_repos_for_workspace(pool, workspace.id);
        if (!repos) return std::unexpected(repos.error());
        return std::pair{std::move(*rows), std::move(*repos)};
      });
  auto loaded = co_await std::move(loading);
  if (!loaded) co_return std::unexpected(ContainerError(std::move(loaded.error())));
  auto& [references, repos] = *loaded;
  if (references.empty()) co_return ContainerResult<void>{};

  std::vector<utils::Uuid> targets;
  const auto working_dir = action_working_dir(action.typ);
  // A working directory that names a repository limits the work to that one; if it is absent or
  // resolves to nothing, all references are activated.
  if (auto named = working_dir ? resolve_repo_id_from_working_dir(repos, *working_dir) : std::nullopt)
    targets.push_back(*named);
  else
    for (const auto& r : references) targets.push_back(r.repo_id);

  for (const auto& target : targets) {
    auto ref = std::ranges::find_if(references, [&](const WorkspaceRepo& r) { return r.repo_id == target; });
    // The named repository may already have its worktree, in which case it is not among the
    // references and nothing is done.
    if (ref == references.end()) continue;
    // Copied before the erase, which invalidates the iterator.
    const WorkspaceRepo reference = *ref;
    references.erase(ref);
    auto repo = std::ranges::find_if(repos, [&](const Repo& r) { return r.id == target; });
    if (repo == repos.end()) {
      spdlog::warn("Skipping reference repo activation for {}: repo not found in workspace", target.to_string());
      continue;
    }
    auto activating = activate_repo(container_ref, *repo, workspace, reference);
    auto activated = co_await std::move(activating);
    if (!activated) {
      // Only an archived workspace may run on with the plain reference; otherwise the run must not
      // start without its worktree.
      if (!workspace.archived) co_return std::unexpected(ContainerError(std::move(activated.error())));
      spdlog::warn("Failed to activate reference repo '{}' ({}) for archived workspace {}: {}. Continuing with "
                   "reference repo.",
                   repo->name, target.to_string(), workspace.id.to_string(), activated.error().to_string());
      continue;
    }
    // Marked only once the worktree exists, so after a failed activation the row still says
    // reference and a later run tries again.
    auto marking = utils::run_blocking([&] {
      return WorkspaceRepo::update_worktree_status(pool, workspace.id, target, db::models::WorktreeStatus::active);
    });
    if (auto marked = co_await std::move(marking); !marked) co_return std::unexpected(ContainerError(marked.error()));
    spdlog::info("Activated reference repo '{}' ({}) before execution", repo->name, target.to_string());
  }
  co_return ContainerResult<void>{};
}

}  // namespace zq::services::container
