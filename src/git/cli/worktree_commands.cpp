// Creating, moving, removing, pruning and listing worktrees.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "git/cli/git_cli.h"
#include "git/cli/output_parsers.h"
#include "git/validation.h"
#include "utils/text.h"

namespace zq::git {

std::optional<std::string> detect_incomplete_checkout(const fs::path& worktree) {
  auto listing = GitCli().git(worktree, {"-c", "core.quotepath=false", "ls-files", "-t", "--full-name"});
  if (!listing) return "git ls-files failed: " + listing.error().to_string();
  std::set<std::string> top_level;
  std::string_view text = *listing;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = utils::trim_whitespace(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (line.size() < 2 || line[0] == 'S') continue;  // skip-worktree entries are absent on purpose
    std::string_view path = line.size() > 2 ? line.substr(2) : std::string_view{};
    std::string_view entry = path.substr(0, path.find('/'));
    if (!entry.empty()) top_level.emplace(entry);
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
