/*
 * Turns folder paths from requests into checked, canonical repository paths and stores them as
 * rows. Registering and creating both clean the path lexically, test it on disk, resolve its links
 * and only then call find_or_create, so one folder leads to one row however it was spelled.
 * Failures from the file system, git and the database come back as RepoError.
 */
#include "services/app/repo/repo_service.h"

#include "git/service/git_service.h"
#include "utils/fs/path.h"
#include "utils/text/text.h"

namespace zq::services::repo {

using db::models::Repo;

// The optionals are tested because with_text can build any kind without filling them. The switch
// has no default, so a compiler can warn when a new kind is not handled.
std::string RepoError::to_string() const {
  switch (kind_) {
    case Kind::Database: return db_ ? db_->message() : std::string();
    case Kind::Io: return io_.message();
    case Kind::PathNotFound: return "Path does not exist: " + text_;
    case Kind::PathNotDirectory: return "Path is not a directory: " + text_;
    case Kind::NotGitRepository: return "Path is not a git repository: " + text_;
    case Kind::AlreadyGitRepository: return "Path is already a git repository: " + text_;
    case Kind::NotFound: return "Repository not found";
    case Kind::DirectoryExists: return "Directory already exists: " + text_;
    case Kind::Git: return "Git error: " + (git_ ? git_->to_string() : std::string());
    case Kind::InvalidFolderName: return "Invalid folder name: " + text_;
    case Kind::InvalidPath: return text_;
  }
  return {};
}

namespace {

// For messages only: bytes that are not UTF-8 are replaced, so the result may no longer name the
// file.
std::string display(const fs::path& p) { return utils::utf8_lossy(p.native()); }

// Fails when the path does not exist, so callers check or create it first.
std::expected<fs::path, std::error_code> resolved(const fs::path& p) {
  std::error_code ec;
  auto out = fs::canonical(p, ec);
  if (ec) return std::unexpected(ec);
  return out;
}

// Tells whether the entry's status can be obtained, not whether its contents may be read. Links
// are followed, so a dangling one counts as missing.
bool readable(const fs::path& p) {
  std::error_code ec;
  const auto status = fs::status(p, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The last component, a trailing separator ignored; "unnamed" when there is none.
std::string folder_name_of(const fs::path& p) {
  // The id passed in serves as a marker: getting its text back is taken to mean that the path has
  // no last component.
  const std::string name = Repo::name_for_path(p, utils::Uuid());
  return name == utils::Uuid().to_string() ? "unnamed" : name;
}

}  // namespace

std::expected<fs::path, RepoError> request_folder_path(std::string_view text) {
  if (text.empty()) return std::unexpected(RepoError::with_text(RepoError::Kind::InvalidPath, "Path is empty"));
  fs::path path = utils::expand_tilde(text);
  // Tested after the tilde is expanded, since "~/x" as typed is itself relative.
  if (!path.is_absolute())
    return std::unexpected(
        RepoError::with_text(RepoError::Kind::InvalidPath, "Path must be absolute: " + utils::utf8_lossy(text)));
  path = path.lexically_normal();
  // Normalising keeps a trailing separator: "/a//b/./" becomes "/a/b/", whose file name is empty,
  // and its parent is "/a/b". The root also has no file name but must stay as it is.
  if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
  return path;
}

// Validation runs before the links are resolved, so a missing folder is reported as PathNotFound
// with its path and not as a bare I/O code.
std::expected<fs::path, RepoError> RepoService::repository_path(std::string_view text) const {
  auto path = request_folder_path(text);
  if (!path) return path;
  if (auto valid = validate_git_repo_path(*path); !valid) return std::unexpected(valid.error());
  auto real = resolved(*path);
  if (!real) return std::unexpected(RepoError::io(real.error()));
  return *real;
}

// The tests go from general to specific, so the error names the first thing that is wrong: a plain
// file gives PathNotDirectory, not NotGitRepository.
std::expected<void, RepoError> RepoService::validate_git_repo_path(const fs::path& path) const {
  if (!readable(path)) return std::unexpected(RepoError::with_text(RepoError::Kind::PathNotFound, display(path)));
  if (!is_dir(path))
    return std::unexpected(RepoError::with_text(RepoError::Kind::PathNotDirectory, display(path)));
  if (!readable(path / ".git"))
    return std::unexpected(RepoError::with_text(RepoError::Kind::NotGitRepository, display(path)));
  return {};
}

std::expected<Repo, RepoError> RepoService::get_by_id(db::Executor ex, const utils::Uuid& id) const {
  auto found = Repo::find_by_id(ex, id);
  if (!found) return std::unexpected(RepoError::database(std::move(found.error())));
  // Two layers: the expected tells whether the query ran, the optional inside it whether a row was
  // found.
  if (!*found) return std::unexpected(RepoError::not_found());
  return std::move(**found);
}

std::expected<Repo, RepoError> RepoService::register_repo(db::Executor ex, const RegisterRepoRequest& req) const {
  auto path = repository_path(req.path);
  if (!path) return std::unexpected(std::move(path.error()));
  // The default name comes from the resolved path: a link "r" to "/src/app" is called "app".
  const std::string display_name = req.display_name.value_or(folder_name_of(*path));
  auto repo = Repo::find_or_create(ex, *path, display_name);
  if (!repo) return std::unexpected(RepoError::database(std::move(repo.error())));
  return std::move(*repo);
}

std::expected<Repo, RepoError> RepoService::init_repo(db::Executor ex, const git::GitService& git,
                                                      const InitRepoRequest& req) const {
  const std::string& folder = req.folder_name;
  // Checked before anything touches the disk: the name must stay one component.
  if (folder.empty() || folder == "." || folder == ".." || folder.find_first_of("/\\") != std::string::npos)
    return std::unexpected(RepoError::with_text(RepoError::Kind::InvalidFolderName, folder));

  auto parent = request_folder_path(req.parent_path);
  if (!parent) return std::unexpected(std::move(parent.error()));
  if (!readable(*parent)) return std::unexpected(RepoError::with_text(RepoError::Kind::PathNotFound, display(*parent)));
  if (!is_dir(*parent))
    return std::unexpected(RepoError::with_text(RepoError::Kind::PathNotDirectory, display(*parent)));

  // The user may have picked the folder itself rather than its parent.
  const bool picked_itself = Repo::name_for_path(*parent, utils::Uuid()) == folder;
  // With folder "app", the parent "/w" gives "/w/app", and a picked "/w/app" stays "/w/app"
  // instead of becoming "/w/app/app".
  const fs::path target = picked_itself ? *parent : *parent / folder;
  const bool is_repo = readable(target / ".git");
  // An existing plain folder is refused only when it was reached through its parent; one the user
  // picked directly is turned into a repository in place.
  if (!picked_itself && !is_repo && readable(target))
    return std::unexpected(RepoError::with_text(RepoError::Kind::DirectoryExists, display(target)));
  if (!is_repo) {
    if (auto made = git.initialize_repo_with_main_branch(target); !made)
      return std::unexpected(RepoError::git(std::move(made.error())));
  }
  // Resolved only now, because the folder may not have existed before. This yields the same
  // spelling as repository_path, so registering the folder later finds this row.
  auto real = resolved(target);
  if (!real) return std::unexpected(RepoError::io(real.error()));
  auto repo = Repo::find_or_create(ex, *real, folder);
  if (!repo) return std::unexpected(RepoError::database(std::move(repo.error())));
  return std::move(*repo);
}

}  // namespace zq::services::repo
