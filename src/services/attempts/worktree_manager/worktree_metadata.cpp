// Reading git's registration of worktrees, checking a checkout for missing
// files, and deleting a worktree's metadata entry.
#include <spdlog/spdlog.h>

#include <fstream>
#include <sstream>

#include "git/cli/git_cli.h"
#include "git/service/git_service.h"
#include "services/attempts/worktree_manager/worktree_jobs.h"
#include "utils/fs/path.h"

namespace zq::services::worktree_manager {
namespace {

// Brings two spellings of one directory to the same form for comparison. Canonicalising fails when
// the path does not exist; the normalised input is then used, so a deleted worktree can still be
// matched by its spelling.
fs::path canonical_form(const fs::path& p) {
  const fs::path normalized = utils::normalize_macos_private_alias(p);
  std::error_code ec;
  fs::path canonical = fs::canonical(normalized, ec);
  return ec ? normalized : canonical;
}

// Git keeps the entries of linked worktrees in the common directory, so this also works when
// `repo_path` is itself a linked worktree.
WorktreeResult<fs::path> worktree_metadata_dir(const fs::path& repo_path) {
  auto dirs = git::GitService().get_repo_dirs(repo_path);
  if (!dirs) return std::unexpected(WorktreeError::from_library(std::move(dirs.error())));
  return dirs->common_dir / "worktrees";
}

// Nothing means the file could not be opened or read; an empty file gives an empty string.
std::optional<std::string> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

}  // namespace

std::optional<std::string> WorktreeManager::verify_worktree_files_exist(const fs::path& worktree_path) {
  return git::detect_incomplete_checkout(worktree_path);
}

// Walks git's metadata entries and compares the directory each one points to with the target. The
// entry's own name is the answer, since git may add a number to it when two worktrees share a last
// path component.
WorktreeResult<std::optional<std::string>> WorktreeManager::find_worktree_git_internal_name(
    const fs::path& repo_path, const fs::path& worktree_path) {
  const fs::path target = canonical_form(worktree_path);
  auto metadata = worktree_metadata_dir(repo_path);
  if (!metadata) return std::unexpected(std::move(metadata.error()));

  std::error_code ec;
  fs::directory_iterator it(*metadata, ec);
  // Git makes this directory with the first linked worktree, so its absence means there is no name
  // to find and is not an error.
  if (ec == std::errc::no_such_file_or_directory) return std::nullopt;
  if (ec)
    return std::unexpected(WorktreeError::repository("Failed to read worktree metadata directory at " +
                                                     metadata->string() + ": " + ec.message()));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path gitdir = it->path() / "gitdir";
    // An entry without a readable "gitdir" is passed over, so one damaged entry does not hide a
    // match further on.
    if (!detail::exists(gitdir)) continue;
    auto text = read_file(gitdir);
    if (!text) continue;
    // The file holds the path of the worktree's ".git" file and a line end: "/m/ws/repo/.git\n" is
    // trimmed, and its parent is "/m/ws/repo".
    const fs::path worktree_dir = fs::path(std::string(utils::trim_whitespace(*text))).parent_path();
    if (canonical_form(worktree_dir) == target) return detail::path_text(it->path().filename());
  }
  return std::nullopt;
}

// Leaves the worktree's own directory alone. The entry is found through its "gitdir" file, so once
// it is deleted a second call finds no name and succeeds without doing anything.
WorktreeResult<void> WorktreeManager::force_cleanup_worktree_metadata(const fs::path& repo_path,
                                                                      const fs::path& worktree_path) {
  auto name = find_worktree_git_internal_name(repo_path, worktree_path);
  if (!name) return std::unexpected(std::move(name.error()));
  if (!*name) return {};
  auto metadata = worktree_metadata_dir(repo_path);
  if (!metadata) return std::unexpected(std::move(metadata.error()));
  const fs::path entry = *metadata / **name;
  if (detail::exists(entry)) {
    spdlog::debug("Force removing git worktree metadata: {}", entry.string());
    std::error_code ec;
    fs::remove_all(entry, ec);
    if (ec) return std::unexpected(WorktreeError::io_error(ec));
  }
  return {};
}

std::optional<std::string> WorktreeManager::extract_stale_worktree_path(std::string_view error_text) {
  // Newer git says "already used by worktree at", git 2.39 "already checked out at".
  for (std::string_view phrase : {"already used by worktree at '", "already checked out at '"}) {
    const auto at = error_text.find(phrase);
    if (at == std::string_view::npos) continue;
    // The phrase includes the opening quote, so the path starts right after it: "already checked
    // out at '/tmp/y'" gives "/tmp/y".
    const auto start = at + phrase.size();
    const auto end = error_text.find('\'', start);
    // Without a closing quote the path may be cut short, so none is returned rather than a partial
    // one.
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(error_text.substr(start, end - start));
  }
  return std::nullopt;
}

}  // namespace zq::services::worktree_manager
