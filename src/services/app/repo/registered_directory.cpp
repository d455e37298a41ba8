/*
 * Resolves a path to its canonical form, compares it with the registered repositories and, failing
 * those, looks it up among the workspaces. A path outside gives an empty optional; only a failed
 * query is an error.
 */
#include "services/app/repo/registered_directory.h"

#include "db/models/repo.h"
#include "db/models/workspace.h"
#include "utils/fs/path.h"
#include "utils/text/text.h"

namespace zq::services::repo {

namespace fs = std::filesystem;

bool lies_below_directory(const fs::path& target, const fs::path& root) {
  std::error_code ec;
  // The root is resolved too, because one stored through a link would share no prefix with a
  // canonical target.
  const fs::path canonical_root = fs::canonical(root, ec);
  return !ec && utils::strip_path_prefix(target, canonical_root).has_value();
}

std::expected<std::optional<fs::path>, db::DbError> path_in_registered_directory(db::Executor ex,
                                                                                 std::string_view path) {
  // File system calls stop at a NUL, so "/repo\0/x" would be resolved as "/repo".
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  std::error_code ec;
  const fs::path target = fs::canonical(fs::path(path), ec);
  if (ec) return std::nullopt;
  auto repos = db::models::Repo::list_all(ex);
  if (!repos) return std::unexpected(std::move(repos.error()));
  for (const auto& repo : *repos)
    if (lies_below_directory(target, repo.path)) return target;
  auto workspace = db::models::Workspace::resolve_container_ref(ex, utils::utf8_lossy(target.native()));
  if (workspace) return target;
  // RowNotFound is the ordinary "no workspace" answer.
  if (workspace.error().kind() != db::DbErrorKind::RowNotFound) return std::unexpected(std::move(workspace.error()));
  return std::nullopt;
}

}  // namespace zq::services::repo
