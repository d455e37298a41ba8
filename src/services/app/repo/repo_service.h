// RepoService: registering local git repositories (an existing one, or a new
// one created in a chosen folder), loading one by id, and the path check that
// project set-up shares. Holds no state; calls block (file system, git,
// SQLite) and are meant for the blocking pool. Thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "db/error.h"
#include "db/executor.h"
#include "db/models/repo.h"
#include "git/service/git_service_error.h"
#include "utils/values/uuid.h"

namespace zq::git {
class GitService;
}

namespace zq::services::repo {

namespace fs = std::filesystem;

struct RegisterRepoRequest {
  std::string path;  // may start with "~"
  std::optional<std::string> display_name;  // none: the folder's name
};
BOOST_DESCRIBE_STRUCT(RegisterRepoRequest, (), (path, display_name))

struct InitRepoRequest {
  std::string parent_path;  // may start with "~"
  std::string folder_name;
};
BOOST_DESCRIBE_STRUCT(InitRepoRequest, (), (parent_path, folder_name))

class RepoError {
 public:
  enum class Kind {
    Database,
    Io,
    PathNotFound,
    PathNotDirectory,
    NotGitRepository,
    AlreadyGitRepository,
    NotFound,
    DirectoryExists,
    Git,
    InvalidFolderName,
    // A path that is empty, relative or otherwise unusable; the text says why.
    InvalidPath,
  };

  static RepoError database(db::DbError e) { return RepoError(Kind::Database, {}, std::move(e)); }
  static RepoError io(std::error_code code) {
    RepoError r(Kind::Io, {}, std::nullopt);
    r.io_ = code;
    return r;
  }
  // PathNotFound, PathNotDirectory, NotGitRepository, AlreadyGitRepository,
  // DirectoryExists: the path; InvalidFolderName: the name as given;
  // InvalidPath: the whole message.
  static RepoError with_text(Kind kind, std::string text) { return RepoError(kind, std::move(text), std::nullopt); }
  static RepoError not_found() { return RepoError(Kind::NotFound, {}, std::nullopt); }
  static RepoError git(git::GitServiceError e) {
    RepoError r(Kind::Git, {}, std::nullopt);
    r.git_ = std::move(e);
    return r;
  }

  Kind kind() const { return kind_; }
  // The path or folder name the error names (empty for the other kinds).
  const std::string& text() const { return text_; }
  const std::optional<db::DbError>& db_error() const { return db_; }
  std::error_code io_error() const { return io_; }
  // "Path does not exist: /x", "Repository not found", "Git error: …", …
  std::string to_string() const;

 private:
  RepoError(Kind kind, std::string text, std::optional<db::DbError> db)
      : kind_(kind), text_(std::move(text)), db_(std::move(db)) {}
  Kind kind_;
  std::string text_;
  std::optional<db::DbError> db_;
  std::error_code io_;
  std::optional<git::GitServiceError> git_;
};

// A folder path from a request: a leading "~" expanded, then lexically
// cleaned ("a//b/./c/" is "a/b/c"). Empty and relative paths are refused:
// the backend's working directory means nothing to the user.
std::expected<fs::path, RepoError> request_folder_path(std::string_view text);

class RepoService {
 public:
  // The path exists, is a directory and holds a ".git" entry (a file counts).
  std::expected<void, RepoError> validate_git_repo_path(const fs::path& path) const;
  // The one spelling under which a repository is looked up and stored: the
  // checked path of a request with every link resolved, so "R", "R/", "R/."
  // and a link to R all name one row.
  std::expected<fs::path, RepoError> repository_path(std::string_view text) const;
  std::expected<db::models::Repo, RepoError> get_by_id(db::Executor ex, const utils::Uuid& id) const;
  // A path registered already gives back its stored row unchanged.
  std::expected<db::models::Repo, RepoError> register_repo(db::Executor ex, const RegisterRepoRequest& req) const;
  // Creates parent/folder_name as a repository on branch "main" with one empty
  // commit, or registers it when it is a repository already.
  std::expected<db::models::Repo, RepoError> init_repo(db::Executor ex, const git::GitService& git,
                                                       const InitRepoRequest& req) const;
};

}  // namespace zq::services::repo
