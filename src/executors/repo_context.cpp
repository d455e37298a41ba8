/*
 * Builds a text summary of uncommitted changes across a workspace's repositories. The paths are
 * computed first, then handed by value to a blocking job that runs git, so the awaiting thread is
 * not held up.
 */
#include "executors/repo_context.h"

#include <spdlog/spdlog.h>

#include <exception>

#include "git/service/git_service.h"
#include "utils/async/runtime.h"
#include "utils/text/text.h"

namespace zq::executors {

namespace fs = std::filesystem;

namespace {

std::string describe_changes(const std::vector<fs::path>& repos) {
  std::string out;
  const git::GitService git;
  for (const auto& repo : repos) {
    std::error_code ec;
    // The error_code overload reports a failure as false instead of throwing. A linked worktree
    // has ".git" as a file, which passes as well.
    if (!fs::exists(repo / ".git", ec)) continue;
    auto status = git.get_worktree_status(repo);
    if (!status || status->entries.empty()) continue;
    out += "\n" + utils::utf8_lossy(repo.string()) + ":\n";
    for (const auto& e : status->entries) {
      // Staged M and unstaged D on a.txt give "MD a.txt".
      out += e.staged;
      out += e.unstaged;
      out += ' ' + utils::utf8_lossy(e.path) + '\n';
    }
  }
  return out;
}

// An exception from the job is logged and becomes an empty string, the same result as no changes.
boost::asio::awaitable<std::string> changes_of(std::vector<fs::path> repos) {
  auto op = utils::run_blocking([repos = std::move(repos)] { return describe_changes(repos); });
  try {
    co_return co_await std::move(op);
  } catch (const std::exception& e) {
    spdlog::debug("Checking uncommitted changes failed: {}", e.what());
    co_return std::string();
  }
}

}  // namespace

std::vector<fs::path> RepoContext::repo_paths() const {
  std::vector<fs::path> out;
  for (const auto& name : repo_names) out.push_back(workspace_root / name);
  return out;
}

boost::asio::awaitable<std::string> RepoContext::check_uncommitted_changes() const {
  auto repos = repo_paths();
  if (repos.empty()) co_return std::string();
  auto op = changes_of(std::move(repos));
  co_return co_await std::move(op);
}

}  // namespace zq::executors
