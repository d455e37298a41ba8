// Creating, moving, removing, pruning and listing worktrees.
#include <spdlog/spdlog.h>

#include <git2.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <system_error>

#include "git/cli/git_cli.h"
#include "git/cli/output_parsers.h"
#include "git/libgit2/handles.h"
#include "git/validation.h"
#include "utils/text/text.h"

namespace zq::git {

namespace {

// The top-level names of the index's entries that belong on disk (a sparse
// checkout leaves skip-worktree entries out), read in-process: no git child.
// Nothing when the library cannot read this index (a split or sparse index).
std::optional<std::set<std::string>> indexed_top_level(const fs::path& worktree) {
  auto repo = git2::open_repository(worktree);
  if (!repo) return std::nullopt;
  git_index* raw = nullptr;
  if (git_repository_index(&raw, repo->get()) < 0) return std::nullopt;
  const git2::Index index(raw);
  std::set<std::string> names;
  for (std::size_t i = 0, n = git_index_entrycount(raw); i < n; ++i) {
    const git_index_entry* entry = git_index_get_byindex(raw, i);
    if (entry->flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE) continue;
    const std::string_view path = entry->path;
    if (!path.empty()) names.emplace(path.substr(0, path.find('/')));
  }
  return names;
}

// The same from git's listing. NUL-separated: a line-based listing quotes
// names holding a quote, a backslash or a control character, and such a
// quoted name is never found on disk.
CliResult<std::set<std::string>> listed_top_level(const fs::path& worktree) {
  auto listing = GitCli().git_impl(worktree, {"-c", "core.quotepath=false", "ls-files", "-t", "-z", "--full-name"});
  if (!listing) return std::unexpected(std::move(listing.error()));
  std::set<std::string> names;
  std::string_view text = *listing;
  while (!text.empty()) {
    const std::size_t nul = text.find('\0');
    const std::string_view record = text.substr(0, nul);
    text = nul == std::string_view::npos ? std::string_view{} : text.substr(nul + 1);
    if (record.size() < 3 || record[0] == 'S') continue;  // skip-worktree entries are absent on purpose
    const std::string_view path = record.substr(2);
    names.emplace(path.substr(0, path.find('/')));
  }
  return names;
}

// Whether the worktree has sparse-checkout patterns in its own git directory
// (true when that cannot be told). Without them reapplying changes nothing
// on disk: git refuses outside a sparse checkout, and a sparse checkout
// without patterns checks everything out.
bool has_own_sparse_patterns(const fs::path& worktree) {
  std::ifstream dot_git(worktree / ".git");
  std::string line;
  if (!std::getline(dot_git, line) || !line.starts_with("gitdir: ")) return true;
  fs::path git_dir(line.substr(8));
  if (git_dir.is_relative()) git_dir = worktree / git_dir;
  std::error_code ec;
  return fs::exists(git_dir / "info" / "sparse-checkout", ec) || ec;
}

}  // namespace

std::optional<std::string> detect_incomplete_checkout(const fs::path& worktree) {
  std::set<std::string> top_level;
  if (auto indexed = indexed_top_level(worktree)) {
    top_level = std::move(*indexed);
  } else {
    auto listed = listed_top_level(worktree);
    if (!listed) return "git ls-files failed: " + listed.error().to_string();
    top_level = std::move(*listed);
  }
  if (top_level.empty()) return std::nullopt;
  std::vector<std::string> missing;
  for (const auto& name : top_level) {
    std::error_code ec;
    (void)fs::status(worktree / name, ec);  // follows symbolic links
    if (ec) missing.push_back(name);
  }
  if (missing.empty()) return std::nullopt;
  std::string names;
  for (std::size_t i = 0; i < std::min<std::size_t>(5, missing.size()); ++i) names += (i ? ", " : "") + missing[i];
  return std::to_string(missing.size()) + "/" + std::to_string(top_level.size()) +
         " top-level entries missing: " + names;
}

CliResult<void> GitCli::worktree_add(const fs::path& repo, const fs::path& worktree, std::string_view branch,
                                     bool create_branch) const {
  if (auto ok = check_branch_argument(branch); !ok) return std::unexpected(GitCliError::command_failed(ok.error()));
  GitArgs args{"worktree", "add"};
  if (create_branch) args.insert(args.end(), {"-b", std::string(branch)});
  args.insert(args.end(), {"--end-of-options", worktree.string(), std::string(branch)});
  if (auto r = git(repo, args); !r) return std::unexpected(std::move(r.error()));

  if (has_own_sparse_patterns(worktree))
    if (auto r = git(worktree, {"sparse-checkout", "reapply"}); !r)
      spdlog::debug("sparse-checkout reapply skipped for worktree at {}: {} (non-fatal)", worktree.string(),
                    r.error().to_string());

  std::optional<std::string> reason = detect_incomplete_checkout(worktree);
  if (!reason) return {};
  spdlog::warn("Worktree at {} has incomplete checkout ({}), forcing full checkout", worktree.string(), *reason);
  if (auto r = git(worktree, {"checkout", "--force", "HEAD", "--", "."}); !r) {
    spdlog::error("Forced checkout failed for worktree at {}: {}", worktree.string(), r.error().to_string());
    return std::unexpected(
        GitCliError::command_failed("Worktree checkout incomplete and repair failed: " + r.error().to_string()));
  }
  if (auto still = detect_incomplete_checkout(worktree))
    return std::unexpected(GitCliError::command_failed("Worktree still incomplete after forced checkout: " + *still));
  spdlog::info("Successfully repaired incomplete worktree at {}", worktree.string());
  return {};
}

CliResult<void> GitCli::worktree_move(const fs::path& repo, const fs::path& old_path, const fs::path& new_path) const {
  if (!utils::is_valid_utf8(old_path.native())) return std::unexpected(GitCliError::command_failed("Invalid old worktree path"));
  if (!utils::is_valid_utf8(new_path.native())) return std::unexpected(GitCliError::command_failed("Invalid new worktree path"));
  auto r = git(repo, {"worktree", "move", "--end-of-options", old_path.string(), new_path.string()});
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

CliResult<void> GitCli::worktree_remove(const fs::path& repo, const fs::path& worktree, bool force) const {
  GitArgs args{"worktree", "remove"};
  if (force) args.push_back("--force");
  args.insert(args.end(), {"--end-of-options", worktree.string()});
  auto r = git(repo, args);
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

CliResult<void> GitCli::worktree_prune(const fs::path& repo) const {
  auto r = git(repo, {"worktree", "prune"});
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

CliResult<std::vector<WorktreeEntry>> GitCli::list_worktrees(const fs::path& repo) const {
  auto r = git(repo, {"worktree", "list", "--porcelain"});
  if (!r) return std::unexpected(std::move(r.error()));
  return parse_worktree_list(*r);
}

}  // namespace zq::git
