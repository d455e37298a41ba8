// Status queries of a worktree. They pass "--no-optional-locks" where git would
// otherwise refresh and lock the real index, so they can run beside an agent.
#include "git/cli/git_cli.h"
#include "git/cli/output_parsers.h"
#include "utils/text/text.h"

namespace zq::git {

// Reads the raw bytes of git_impl because -z ends records with NUL. The default excludes apply, so
// files under node_modules or .idea are not part of the summary.
CliResult<WorktreeStatusSummary> GitCli::get_worktree_status(const fs::path& worktree) const {
  GitArgs args = apply_pathspec_filter(
      {"--no-optional-locks", "status", "--porcelain", "-z", "--untracked-files=normal"}, std::nullopt);
  auto out = git_impl(worktree, args);
  if (!out) return std::unexpected(std::move(out.error()));
  return parse_porcelain_status(*out);
}

// Untracked files count as changes. No pathspec filter is applied, so this can be true for a file
// that get_worktree_status excludes.
CliResult<bool> GitCli::has_changes(const fs::path& worktree) const {
  auto out = git(worktree, {"--no-optional-locks", "status", "--porcelain"});
  if (!out) return std::unexpected(std::move(out.error()));
  return !out->empty();
}

// With --quiet git exits with 0 for no difference and 1 for a difference. This needs run_raw,
// since git() would report the 1 as a failure; other codes are real errors.
CliResult<bool> GitCli::has_staged_changes(const fs::path& worktree) const {
  auto run = run_raw(worktree, {"diff", "--cached", "--quiet"});
  if (!run) return std::unexpected(std::move(run.error()));
  if (run->code == 0) return false;
  if (run->code == 1) return true;
  return std::unexpected(GitCliError::command_failed(std::string(utils::trim_whitespace(utils::utf8_lossy(run->err)))));
}

CliResult<std::vector<std::string>> GitCli::get_staged_deletions(const fs::path& worktree) const {
  auto out = git(worktree, {"diff", "--cached", "--name-only", "--diff-filter=D"});
  if (!out) return std::unexpected(std::move(out.error()));
  std::vector<std::string> paths;
  std::string_view text = *out;
  // The views point into *out, and emplace_back copies each line before out goes away.
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty()) paths.emplace_back(line);
    // The npos case is handled apart because npos + 1 wraps to 0 and the loop would never end.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
  }
  return paths;
}

// The filter U selects unmerged paths. Unlike the staged deletions, each line is trimmed before it
// is stored.
CliResult<std::vector<std::string>> GitCli::get_conflicted_files(const fs::path& worktree) const {
  auto out = git(worktree, {"diff", "--name-only", "--diff-filter=U"});
  if (!out) return std::unexpected(std::move(out.error()));
  std::vector<std::string> paths;
  std::string_view text = *out;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = utils::trim_whitespace(text.substr(0, nl));
    if (!line.empty()) paths.emplace_back(line);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
  }
  return paths;
}

}  // namespace zq::git
