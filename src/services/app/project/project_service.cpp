/*
 * Creates and deletes projects, links repositories to them and searches files across a project's
 * repositories. Requests are validated first, with paths brought to one stored spelling, and only
 * then written through the caller's database executor; errors from the layers below are turned
 * into `ProjectServiceError`. Coding projects link repositories, while general projects get a
 * working folder and refuse repositories. Removing a link or a project is followed by a cleanup of
 * repositories that no longer belong anywhere. The file search runs on all given repositories at
 * once and merges the hits into one short ranked list.
 */
#include "services/app/project/project_service.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include "db/models/project_repo.h"
#include "db/query.h"
#include "services/files/file_search/file_search_cache.h"
#include "utils/fs/path.h"
#include "utils/text/text.h"

namespace zq::services::project {

namespace fs = std::filesystem;
using db::models::CreateProject;
using db::models::Project;
using db::models::ProjectRepo;
using db::models::Repo;

// A kind without a case of its own becomes RepositoryNotFound, and its text is dropped. A new kind
// in `RepoError` therefore needs a case here if its message should reach the user.
ProjectServiceError ProjectServiceError::from(repo::RepoError e) {
  using R = repo::RepoError::Kind;
  switch (e.kind()) {
    case R::Database: return database(*e.db_error());
    case R::Io: return io(e.io_error());
    case R::PathNotFound: return with_text(Kind::PathNotFound, e.text());
    case R::PathNotDirectory: return with_text(Kind::PathNotDirectory, e.text());
    case R::NotGitRepository: return with_text(Kind::NotGitRepository, e.text());
    case R::InvalidPath: return with_text(Kind::InvalidPath, e.text());
    default: return with_text(Kind::RepositoryNotFound);
  }
}

// A Database or Project error that carries no inner error gives an empty text. For
// InvalidProjectType `text_` is just the rejected type, and the sentence is built around it here.
std::string ProjectServiceError::to_string() const {
  switch (kind_) {
    case Kind::Database: return db_ ? db_->message() : std::string();
    case Kind::Io: return io_.message();
    case Kind::Project: return project_ ? project_->message() : std::string();
    case Kind::PathNotFound: return "Path does not exist: " + text_;
    case Kind::PathNotDirectory: return "Path is not a directory: " + text_;
    case Kind::NotGitRepository: return "Path is not a git repository: " + text_;
    case Kind::DuplicateGitRepoPath: return "Duplicate git repository path";
    case Kind::DuplicateRepositoryName: return "Duplicate repository name in project";
    case Kind::RepositoryNotFound: return "Repository not found";
    case Kind::GitOperation: return "Git operation failed: " + text_;
    case Kind::RemoteClient: return "Remote client error: " + text_;
    case Kind::InvalidProjectType: return invalid_project_type_message(text_);
    case Kind::InvalidPath: return text_;
  }
  // Reached only if `kind_` holds a value outside the enumeration, as each case above returns.
  return {};
}

std::string invalid_project_type_message(std::string_view type) {
  return "Invalid project type \"" + std::string(type) + "\": expected \"coding\" or \"general\"";
}

// Returns the reason for a refusal, or nothing when the folder is acceptable. An empty `dir`
// counts as none requested and passes for both types. For a general project "/srv/x" passes and
// "srv/x" is refused. "~" is not expanded here, so callers do that first.
std::optional<std::string> working_dir_refusal(std::string_view type, std::string_view dir) {
  if (dir.empty()) return std::nullopt;
  if (type == kGeneralProject) {
    // System calls end a path at its first NUL byte, so a text containing one would name a
    // different folder than the one stored.
    if (dir.find('\0') == std::string_view::npos && std::filesystem::path(dir).is_absolute()) return std::nullopt;
    return "The working directory of a general project must be an absolute path: " + utils::utf8_lossy(dir);
  }
  if (utils::is_contained_relative_path(dir)) return std::nullopt;
  return "The default agent working directory must be a relative path without \"..\": " + utils::utf8_lossy(dir);
}

// Only "~" alone or a leading "~/" is expanded; "~bob/x" comes back unchanged, as does everything
// when no home directory is known. With the home /home/u, "~/work" gives "/home/u/work".
std::string ProjectService::expand_tilde(std::string_view path) {
  if (path != "~" && !path.starts_with("~/")) return std::string(path);
  auto home = utils::home_dir();
  if (!home) return std::string(path);
  if (path == "~") return utils::utf8_lossy(home->native());
  // The slash is dropped along with the tilde, since joining a path that starts with "/" would
  // replace the home directory instead of extending it.
  return utils::utf8_lossy((*home / std::string(path.substr(2))).native());
}

namespace {

// Hits kept after merging the repositories' results.
constexpr std::size_t kMaxSearchResults = 10;

// A validated repository path and the display name it was sent with.
struct RepoToLink {
  std::string display_name;
  std::string path;
};

// The repository's one stored spelling, so that two spellings of one folder
// are seen as the duplicate they are.
ProjectResult<std::string> validated_path(const repo::RepoService& repos, std::string_view requested) {
  auto path = repos.repository_path(requested);
  if (!path) return std::unexpected(ProjectServiceError::from(std::move(path.error())));
  return utils::utf8_lossy(path->native());
}

// A general project's requested folder as it is stored: trimmed, "~" expanded.
std::string general_requested_dir(std::string_view requested) {
  // Trimming comes first, because a "~" after a space would not be recognised.
  return ProjectService::expand_tilde(utils::trim_whitespace(requested));
}

// Longest file name the common Linux file systems take, in bytes.
constexpr std::size_t kMaxFolderNameBytes = 255;

// Why `name` cannot be one folder's name inside the projects' folder.
std::optional<std::string> folder_name_refusal(std::string_view name) {
  // `char` may be signed, and then the bytes of a letter like "é" are negative and would count as
  // below 0x20. The cast keeps such names allowed.
  const bool control = std::ranges::any_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  // The length is counted in bytes, not letters: 128 letters of two bytes each make 256 and are
  // refused.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos || control ||
      name.size() > kMaxFolderNameBytes)
    return "A general project without a working directory is given a folder named as the project, so its name must "
           "be one folder name: not empty, \".\" or \"..\", without \"/\" or control characters, at most 255 bytes: " +
           utils::utf8_lossy(name);
  return std::nullopt;
}

// The requested folder, else one named as the project in ~/Documents. The
// name is a single component, and the folder is checked to stay inside
// (a link in its place is not followed out).
ProjectResult<std::string> general_working_dir(const CreateProject& payload) {
  if (payload.default_agent_working_dir) {
    // A folder of nothing but spaces trims to empty and is treated like a missing one, so the
    // project's name decides.
    auto dir = general_requested_dir(*payload.default_agent_working_dir);
    if (!dir.empty()) return dir;
  }
  const std::string name(utils::trim_whitespace(payload.name));
  auto refused = [](std::string why) {
    return std::unexpected(ProjectServiceError::with_text(ProjectServiceError::Kind::InvalidPath, std::move(why)));
  };
  // The name is checked before the join, so "..", "a/b" or an empty name is refused with a message
  // about the name and not about the folder.
  if (auto why = folder_name_refusal(name)) return refused(std::move(*why));
  const fs::path documents = utils::home_dir().value_or(fs::path(".")) / "Documents";
  const auto inside = utils::join_inside(documents, fs::path(name));
  if (!inside) return refused("The project's folder would not be inside " + utils::utf8_lossy(documents.native()));
  return utils::utf8_lossy(inside->native());
}

// Failure is only logged: the deletion that the caller asked for has already been made, and its
// result should not change because of the cleanup.
void delete_orphans(db::Executor ex) {
  if (auto removed = Repo::delete_orphaned(ex); !removed)
    spdlog::error("Failed to delete orphaned repos: {}", removed.error().message());
}

}  // namespace

// All checks come before the first database write, so a refused request leaves no rows. The
// project and its links are then written one after another through `ex`. This function begins no
// transaction, so undoing a project whose links failed is up to the caller.
ProjectResult<Project> ProjectService::create_project(db::Executor ex, const repo::RepoService& repos,
                                                      const CreateProject& payload) const {
  // A missing type is accepted and treated as coding from here on.
  if (payload.project_type && !is_known_project_type(*payload.project_type))
    return std::unexpected(
        ProjectServiceError::with_text(ProjectServiceError::Kind::InvalidProjectType, *payload.project_type));
  const bool general = payload.project_type && *payload.project_type == kGeneralProject;
  const auto id = utils::Uuid::new_v4();
  if (payload.default_agent_working_dir) {
    // A general project's folder is checked in its expanded form, since "~/x" is not an absolute
    // path until then. A coding project's folder is checked exactly as sent.
    const std::string dir = general ? general_requested_dir(*payload.default_agent_working_dir)
                                    : *payload.default_agent_working_dir;
    if (auto why = working_dir_refusal(general ? kGeneralProject : kCodingProject, dir))
      return std::unexpected(ProjectServiceError::with_text(ProjectServiceError::Kind::InvalidPath, *why));
  }

  std::vector<RepoToLink> to_link;
  // `payload` is read-only, so the chosen folder and the default type are filled into this copy,
  // which is what gets stored.
  CreateProject stored = payload;
  if (!general) {
    std::set<std::string> names;
    std::set<std::string> paths;
    for (const auto& entry : payload.repositories) {
      // Comparing the validated path lets two spellings of one folder collide. An invalid path is
      // reported ahead of any duplicate, and an entry that repeats both name and path is reported
      // for its name.
      auto path = validated_path(repos, entry.git_repo_path);
      if (!path) return std::unexpected(std::move(path.error()));
      if (names.contains(entry.display_name))
        return std::unexpected(ProjectServiceError::with_text(ProjectServiceError::Kind::DuplicateRepositoryName));
      if (paths.contains(*path))
        return std::unexpected(ProjectServiceError::with_text(ProjectServiceError::Kind::DuplicateGitRepoPath));
      names.insert(entry.display_name);
      paths.insert(*path);
      // The path is moved away only here, after `paths` has taken its copy.
      to_link.push_back({entry.display_name, std::move(*path)});
    }
  } else {
    // On this branch no repositories are validated or collected, so `to_link` stays empty and the
    // linking loop below does nothing.
    auto working_dir = general_working_dir(payload);
    if (!working_dir) return std::unexpected(std::move(working_dir.error()));
    const std::string& dir = *working_dir;
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Not fatal: the project is still created with this folder as its working directory. A folder
    // that already exists is no error for `create_directories`.
    if (ec) spdlog::warn("Failed to create project directory {}: {}", dir, ec.message());
    stored.default_agent_working_dir = dir;
  }
  // The type is written out, so a request without one is stored like one that said "coding".
  if (!stored.project_type) stored.project_type = std::string(kCodingProject);

  auto project = Project::create(ex, stored, id);
  if (!project)
    return std::unexpected(
        ProjectServiceError::project(db::models::ProjectError::create_failed(project.error().message())));

  for (const auto& entry : to_link) {
    auto repo = Repo::find_or_create(ex, entry.path, entry.display_name);
    if (!repo) return std::unexpected(ProjectServiceError::database(std::move(repo.error())));
    if (auto linked = ProjectRepo::create(ex, project->id, repo->id); !linked)
      return std::unexpected(ProjectServiceError::database(std::move(linked.error())));
  }
  return std::move(*project);
}

ProjectResult<Repo> ProjectService::add_repository(db::Executor ex, const repo::RepoService& repos,
                                                   const Project& project,
                                                   const db::models::CreateProjectRepo& payload) const {
  // Refused before the path is looked at or any row is written.
  if (project.project_type == kGeneralProject)
    return std::unexpected(ProjectServiceError::with_text(ProjectServiceError::Kind::GitOperation,
                                                          "Cannot add repositories to a general project"));
  spdlog::debug("Adding repository '{}' to project {} (path: {})", payload.display_name, project.id.to_string(),
                payload.git_repo_path);
  auto path = validated_path(repos, payload.git_repo_path);
  if (!path) return std::unexpected(std::move(path.error()));
  // The link can only be looked up by the repository's id, so the row is found or made first. A
  // duplicate leaves no new row behind, because an existing link means that the repository was
  // already stored.
  auto repo = Repo::find_or_create(ex, *path, payload.display_name);
  if (!repo) return std::unexpected(ProjectServiceError::database(std::move(repo.error())));
  auto existing = ProjectRepo::find_by_project_and_repo(ex, project.id, repo->id);
  // Two layers: the outer one tells whether the query worked, the inner one whether a link was
  // found.
  if (!existing) return std::unexpected(ProjectServiceError::database(std::move(existing.error())));
  if (*existing)
    return std::unexpected(ProjectServiceError::with_text(ProjectServiceError::Kind::DuplicateGitRepoPath));
  auto inserted = db::execute(ex, "INSERT INTO project_repos (id, project_id, repo_id) VALUES (?, ?, ?)",
                              utils::Uuid::new_v4(), project.id, repo->id);
  if (!inserted) return std::unexpected(ProjectServiceError::database(std::move(inserted.error())));
  spdlog::info("Added repository {} to project {} (path: {})", repo->id.to_string(), project.id.to_string(), *path);
  return std::move(*repo);
}

ProjectResult<void> ProjectService::delete_repository(db::Executor ex, const utils::Uuid& project_id,
                                                      const utils::Uuid& repo_id) const {
  spdlog::debug("Removing repository {} from project {}", repo_id.to_string(), project_id.to_string());
  auto deleted =
      db::execute(ex, "DELETE FROM project_repos WHERE project_id = ? AND repo_id = ?", project_id, repo_id);
  if (!deleted) return std::unexpected(ProjectServiceError::database(std::move(deleted.error())));
  // No row deleted means that this repository was not linked to this project. It returns before
  // the cleanup, as nothing has changed.
  if (*deleted == 0)
    return std::unexpected(ProjectServiceError::with_text(ProjectServiceError::Kind::RepositoryNotFound));
  // Has to follow the DELETE, since a repository that is still linked is not an orphan.
  delete_orphans(ex);
  spdlog::info("Removed repository {} from project {}", repo_id.to_string(), project_id.to_string());
  return {};
}

// Returns the number of deleted rows. Unlike in `delete_repository`, an unknown id is no error
// here but gives 0, so callers have to look at the count.
ProjectResult<std::int64_t> ProjectService::delete_project(db::Executor ex, const utils::Uuid& project_id) const {
  auto deleted = db::execute(ex, "DELETE FROM projects WHERE id = ?", project_id);
  if (!deleted) return std::unexpected(ProjectServiceError::database(std::move(deleted.error())));
  delete_orphans(ex);
  return *deleted;
}

ProjectResult<std::vector<Repo>> ProjectService::get_repositories(db::Executor ex,
                                                                  const utils::Uuid& project_id) const {
  auto repos = ProjectRepo::find_repos_for_project(ex, project_id);
  if (!repos) return std::unexpected(ProjectServiceError::database(std::move(repos.error())));
  return std::move(*repos);
}

// `repos` and `query` are taken by value and live in the coroutine's frame, but `cache` is a
// reference and must outlive the whole search.
boost::asio::awaitable<std::vector<file_search::SearchResult>> ProjectService::search_files(
    const file_search::FileSearchCache& cache, std::vector<Repo> repos, file_search::SearchQuery query) const {
  using file_search::SearchResult;
  const std::string q(utils::trim_whitespace(query.q));
  std::vector<SearchResult> hits;
  // A query of only spaces counts as empty; no search is started for it.
  if (repos.empty() || q.empty()) co_return hits;

  // Every repository's search at once; each waits mostly on the blocking pool.
  auto ex = co_await boost::asio::this_coro::executor;
  using Op = decltype(boost::asio::co_spawn(ex, cache.search({}, {}, query.mode), boost::asio::deferred));
  // The operations are deferred, so none starts until the group is awaited. The vector needs one
  // element type, which `Op` takes from a call that is never evaluated.
  std::vector<Op> searches;
  searches.reserve(repos.size());
  for (const auto& repo : repos)
    searches.push_back(boost::asio::co_spawn(ex, cache.search(repo.path, q, query.mode), boost::asio::deferred));
  auto group = boost::asio::experimental::make_parallel_group(std::move(searches));
  // Waiting for all means that a repository whose search fails does not cancel the others.
  auto all = group.async_wait(boost::asio::experimental::wait_for_all(), boost::asio::use_awaitable);
  // `order` tells which search finished first and is not needed. `failures` and `results` follow
  // the order in which the searches were added, so index i belongs to `repos[i]`.
  auto [order, failures, results] = co_await std::move(all);

  for (std::size_t i = 0; i < repos.size(); ++i) {
    const auto& repo = repos[i];
    // A failed repository is logged and skipped, and the others still deliver their hits.
    // `failures[i]` is an exception that escaped the search; `results[i].error()` may be read only
    // when there is none, because the result then holds the search's own error.
    if (failures[i] || !results[i]) {
      spdlog::warn("Search failed for repo {}: {}", repo.name,
                   failures[i] ? std::string("the search stopped unexpectedly") : results[i].error());
      continue;
    }
    for (auto& hit : *results[i]) {
      // Hits are relative to their repository, so its name goes in front to tell them apart:
      // "src/a.cpp" in "web" becomes "web/src/a.cpp".
      hit.path = repo.name + "/" + hit.path;
      hits.push_back(std::move(hit));
    }
  }
  // The kind of match decides first, with the lower enumeration value ahead, and a higher score
  // wins only within one kind. Being stable, the sort leaves equal hits in the order of `repos`
  // and, within a repository, in the order its search gave.
  std::ranges::stable_sort(hits, [](const SearchResult& a, const SearchResult& b) {
    if (a.match_type != b.match_type) return a.match_type < b.match_type;
    return a.score > b.score;
  });
  // Cut after sorting, so the limit applies to the merged list: three repositories with 8 hits
  // each give 24, of which the best 10 stay, even if all come from one repository or two.
  if (hits.size() > kMaxSearchResults) hits.resize(kMaxSearchResults);
  co_return hits;
}

}  // namespace zq::services::project
