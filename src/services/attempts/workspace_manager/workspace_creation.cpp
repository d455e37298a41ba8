// Creating workspace directories, with worktrees or links, and rolling a
// failed creation back.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <set>

#include "git/service/index_entries.h"
#include "services/attempts/workspace_manager/workspace_jobs.h"
#include "services/attempts/worktree_manager/worktree_manager.h"
#include "utils/fs/path.h"
#include "utils/process/process.h"
#include "utils/text/text.h"

namespace zq::services::workspace_manager {
namespace {

using worktree_manager::WorktreeManager;

// The last step of every rollback: the directory goes only when nothing is left in it.
awaitable<void> remove_dir_if_empty(fs::path dir) {
  // The lambda holds `dir` by reference. That works because the parameter lives in this
  // coroutine's frame, which stays suspended at the co_await below until the job is done.
  auto job = detail::fs_job([&]() -> WorkspaceResult<void> {
    std::error_code ec;
    // fs::remove deletes a directory only when it is empty and otherwise sets `ec`, so files that
    // were there before the creation survive. A directory that is already gone is not an error.
    fs::remove(dir, ec);
    if (ec) return std::unexpected(WorkspaceError::io(ec));
    return {};
  });
  auto removed = co_await std::move(job);
  if (!removed) spdlog::debug("Could not remove workspace dir during rollback: {}", removed.error().to_string());
}

// How every creation begins: the inputs checked, `announce` logged, the
// workspace directory made.
awaitable<WorkspaceResult<void>> begin_creation(fs::path workspace_dir, const std::vector<RepoWorkspaceInput>& repos,
                                                std::string announce) {
  // The check runs before the directory is made, so refused input leaves nothing on disk. `repos`
  // is a reference and the body starts only when awaited, so the caller's vector must live until
  // then; both creators await while holding theirs.
  if (auto checked = detail::check_inputs(repos); !checked) co_return std::unexpected(checked.error());
  spdlog::info("{}", announce);
  auto mkdir = detail::create_dir_all(std::move(workspace_dir));
  auto made = co_await std::move(mkdir);
  co_return made;
}

}  // namespace

namespace detail {

// A directory that already exists is no error for create_directories, so a creation may start in
// one that holds other files.
awaitable<WorkspaceResult<void>> create_dir_all(fs::path dir) {
  auto job = fs_job([&]() -> WorkspaceResult<void> {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(WorkspaceError::io(ec));
    return {};
  });
  auto result = co_await std::move(job);
  co_return result;
}

// A job that throws counts as "no git content", so create_workspace then links the source
// directory instead of failing.
awaitable<bool> has_git_content(fs::path repo_path) {
  auto job = utils::run_blocking([&] { return WorkspaceManager::repo_has_git_content(repo_path); });
  try {
    auto result = co_await std::move(job);
    co_return result;
  } catch (const std::exception&) {
    co_return false;
  }
}

// The error_code overloads here and in the next two tests keep them from throwing on a file-system
// error; a path that cannot be examined answers false.
bool exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Looks at the link itself, so a dangling link is true here while exists() is false for it.
bool is_link(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(p, ec);
}

// In an ordinary clone ".git" is a directory, which gives false. `dir` may itself be a link and is
// followed, so a link to a source that is a worktree also gives true; ask is_link as well where
// that matters.
bool has_git_file(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / ".git", ec);
}

WorkspaceResult<void> remove_entry(const fs::path& entry) {
  std::error_code ec;
  // symlink_status does not follow the entry. With a plain status call a link to a source
  // directory would look like a directory, and the guard would judge it as one.
  const auto status = fs::symlink_status(entry, ec);
  // An entry that is not there is a success, so callers need not test for it first.
  if (!fs::exists(status)) return {};
  if (!fs::is_symlink(status) && !fs::is_regular_file(status))
    if (auto managed = utils::assert_in_zelqo_managed_dir(entry); !managed)
      return std::unexpected(WorkspaceError::invalid_path(managed.error()));
  fs::remove_all(entry, ec);  // a link itself, never what it points to
  if (ec) return std::unexpected(WorkspaceError::io(ec));
  return {};
}

// The empty list is refused first, with its own error kind. The pointers collected below point
// into `inputs`, which outlives the call that reads them.
WorkspaceResult<void> check_inputs(const std::vector<RepoWorkspaceInput>& inputs) {
  if (inputs.empty()) return std::unexpected(WorkspaceError::no_repositories());
  std::vector<const db::models::Repo*> repos;
  for (const auto& input : inputs) repos.push_back(&input.repo);
  return check_repo_names(repos);
}

// `seen` holds views of the repositories' own names, so nothing is copied, and the records must
// stay unchanged while the loop runs.
WorkspaceResult<void> check_repo_names(std::span<const db::models::Repo* const> repos) {
  std::set<std::string_view> seen;
  for (const auto* repo : repos) {
    // entry_path is called with an empty directory just for its test of the name; the path it
    // returns is dropped.
    if (auto entry = WorkspaceManager::entry_path({}, repo->name); !entry) return std::unexpected(entry.error());
    // A second entry of one name would recreate, and so delete, the first one's worktree.
    if (!seen.insert(repo->name).second)
      return std::unexpected(WorkspaceError::invalid_path("two repositories of the workspace are named '" +
                                                          repo->name + "'"));
  }
  return {};
}

}  // namespace detail

WorkspaceResult<fs::path> WorkspaceManager::entry_path(const fs::path& workspace_dir, std::string_view repo_name) {
  // The length 2 is needed because a view made from the bare literal would end at the NUL and
  // search for "/" alone. Without these tests "" and "." would name the workspace directory
  // itself, ".." its parent, and "a/b" something deeper than one entry.
  if (repo_name.empty() || repo_name == "." || repo_name == ".." ||
      repo_name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
    return std::unexpected(WorkspaceError::invalid_path("repository name '" + utils::utf8_lossy(repo_name) +
                                                        "' cannot name an entry of the workspace directory"));
  // Appending an absolute path would replace `workspace_dir` altogether ("/ws" / "/x" is "/x");
  // the refusal of "/" above rules that out.
  return workspace_dir / repo_name;
}

bool WorkspaceManager::repo_has_git_content(const fs::path& repo_path) {
  if (!detail::exists(repo_path / ".git")) return false;
  // This tests whether there is an answer, not what it is: a readable index without entries
  // returns false here, and an index that could not be read falls through to git.
  if (const auto listed = git::index_has_entries(repo_path)) return *listed;
  utils::SpawnOptions opts;
  opts.argv = {"git", "ls-files"};
  opts.cwd = repo_path;
  auto out = utils::run_capture(opts);
  if (!out) return false;
  return !utils::trim_whitespace(utils::utf8_lossy(out->out)).empty();
}

awaitable<WorkspaceResult<void>> WorkspaceManager::link_source_dir(fs::path source, fs::path link_path) {
  auto job = detail::fs_job([&]() -> WorkspaceResult<void> {
    // The old entry must go first, because creating a symbolic link fails when something already
    // has that name.
    if (auto removed = detail::remove_entry(link_path); !removed) return removed;
    std::error_code ec;
    // The source is not looked at, so a link to a missing directory is made without an error.
    fs::create_directory_symlink(source, link_path, ec);
    if (ec) return std::unexpected(WorkspaceError::io(ec));
    spdlog::info("Linked non-git repo {} -> {}", source.string(), link_path.string());
    return {};
  });
  auto result = co_await std::move(job);
  co_return result;
}

// A failure does not end the loop, so one stubborn worktree does not keep the others from being
// cleaned up. The list may also hold links, since create_workspace records both kinds in it.
awaitable<void> WorkspaceManager::cleanup_created_worktrees(std::vector<RepoWorktree> worktrees) {
  for (auto& created : worktrees) {
    auto op = WorktreeManager::cleanup_worktree({created.worktree_path, created.source_repo_path});
    auto r = co_await std::move(op);
    if (!r)
      spdlog::error("Failed to cleanup worktree '{}' during rollback: {}", created.repo_name, r.error().to_string());
  }
}

// Works through the repositories in order, one at a time. Each is either fully made and recorded
// in `container` or ends the whole creation, so at any failure `container.worktrees` is exactly
// what must be undone.
awaitable<WorkspaceResult<WorktreeContainer>> WorkspaceManager::create_workspace(fs::path workspace_dir,
                                                                                std::vector<RepoWorkspaceInput> repos,
                                                                                std::string branch_name) {
  auto begin = begin_creation(
      workspace_dir, repos,
      fmt::format("Creating workspace at {} with {} repositories", workspace_dir.string(), repos.size()));
  if (auto begun = co_await std::move(begin); !begun) co_return std::unexpected(begun.error());

  WorktreeContainer container{workspace_dir, {}};
  for (const auto& input : repos) {
    const auto& repo = input.repo;
    const fs::path entry = workspace_dir / repo.name;
    spdlog::debug("Creating worktree for repo '{}' at {}", repo.name, entry.string());
    // Both branches below report through this text, and its being non-empty is what triggers the
    // one shared rollback.
    std::string failure;
    auto content = detail::has_git_content(repo.path);
    const bool git_content = co_await std::move(content);
    if (git_content) {
      auto create = WorktreeManager::create_worktree(repo.path, branch_name, entry, input.target_branch, true);
      auto created = co_await std::move(create);
      if (!created) {
        spdlog::error("Failed to create worktree for repo '{}': {}. Rolling back...", repo.name,
                      created.error().to_string());
        failure = "Failed to create worktree for repo '" + repo.name + "': " + created.error().to_string();
      }
    } else {
      spdlog::info("Repo '{}' has no git content, linking source directory directly", repo.name);
      auto link = link_source_dir(repo.path, entry);
      auto linked = co_await std::move(link);
      if (!linked) {
        spdlog::error("Failed to link source dir for repo '{}': {}. Rolling back...", repo.name,
                      linked.error().to_string());
        failure = "Failed to link source dir for repo '" + repo.name + "': " + linked.error().to_string();
      }
    }
    if (!failure.empty()) {
      // The repository that failed was not recorded yet. If the third of three fails, the first
      // two are cleaned up here.
      auto rollback = cleanup_created_worktrees(std::move(container.worktrees));
      co_await std::move(rollback);
      // This must follow the worktree clean-up, as the directory can only be removed once its
      // entries are gone.
      auto rmdir = remove_dir_if_empty(workspace_dir);
      co_await std::move(rmdir);
      co_return std::unexpected(WorkspaceError::partial_creation(std::move(failure)));
    }
    // Recorded after success, which keeps the result in the order of `repos` and the rollback list
    // exact.
    container.worktrees.push_back({repo.id, repo.name, repo.path, entry});
  }
  // The count includes linked repositories, not just worktrees.
  spdlog::info("Successfully created workspace with {} worktrees", container.worktrees.size());
  co_return container;
}

// Git content is not asked about here: every repository is linked, and with no worktrees made, no
// branch name is needed.
awaitable<WorkspaceResult<WorktreeContainer>> WorkspaceManager::create_workspace_lazy(
    fs::path workspace_dir, std::vector<RepoWorkspaceInput> repos) {
  auto begin = begin_creation(workspace_dir, repos,
                              fmt::format("Creating lazy workspace at {} with {} repositories (symlink-only)",
                                          workspace_dir.string(), repos.size()));
  if (auto begun = co_await std::move(begin); !begun) co_return std::unexpected(begun.error());

  WorktreeContainer container{workspace_dir, {}};
  for (const auto& input : repos) {
    const auto& repo = input.repo;
    const fs::path entry = workspace_dir / repo.name;
    auto link = link_source_dir(repo.path, entry);
    auto linked = co_await std::move(link);
    if (!linked) {
      spdlog::error("Failed to create symlink for repo '{}': {}. Rolling back...", repo.name,
                    linked.error().to_string());
      // The rollback removes the links itself, in one blocking job, instead of calling the
      // worktree clean-up. Capturing `container` by reference is fine because the job is awaited
      // before this function returns.
      auto unlink = detail::fs_job([&]() -> WorkspaceResult<void> {
        for (const auto& made : container.worktrees) {
          std::error_code ec;
          // An entry that is no longer a link is left alone. Removing a link does not touch the
          // source directory, and a failed removal is skipped so the remaining links still get
          // their turn.
          if (fs::is_symlink(made.worktree_path, ec)) fs::remove(made.worktree_path, ec);
        }
        return {};
      });
      co_await std::move(unlink);
      auto rmdir = remove_dir_if_empty(workspace_dir);
      co_await std::move(rmdir);
      co_return std::unexpected(WorkspaceError::partial_creation("Failed to create symlink for repo '" + repo.name +
                                                                 "': " + linked.error().to_string()));
    }
    container.worktrees.push_back({repo.id, repo.name, repo.path, entry});
  }
  spdlog::info("Successfully created lazy workspace with {} symlinks", container.worktrees.size());
  co_return container;
}

}  // namespace zq::services::workspace_manager
