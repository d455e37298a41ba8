// GhCli: one gh command per operation, its JSON output read strictly into the
// shared records. Synchronous (blocks while gh runs) and stateless; callers on
// the runtime go through the blocking pool. Outside values reach gh only as
// flag values or through the description file, never as a positional argument.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/attempts/git_host/error.h"
#include "services/attempts/git_host/types.h"

namespace zq::services::git_host {

using GhCliError = CliError;

struct GitHubRepoInfo {
  std::string owner;
  std::string repo_name;
  std::optional<std::string> hostname;

  // OWNER/NAME, or HOST/OWNER/NAME when the host is known.
  std::string repo_spec() const;
  bool operator==(const GitHubRepoInfo&) const = default;
};

class GhCli {
 public:
  CliResult<GitHubRepoInfo> get_repo_info(const std::string& remote_url, const std::filesystem::path& repo_path) const;
  CliResult<PullRequestInfo> view_pr(const std::string& pr_url) const;
  CliResult<std::vector<OpenPrInfo>> list_open_prs(const std::string& owner, const std::string& repo_name) const;
  CliResult<std::vector<PullRequestInfo>> list_prs_for_branch(const GitHubRepoInfo& repo,
                                                              const std::string& branch) const;
  CliResult<std::vector<PrComment>> get_pr_comments(const GitHubRepoInfo& repo, std::int64_t number) const;
  CliResult<std::vector<PrReviewComment>> get_pr_review_comments(const GitHubRepoInfo& repo,
                                                                 std::int64_t number) const;
  CliResult<PullRequestInfo> create_pr(const CreatePrRequest& request, const GitHubRepoInfo& repo,
                                       const std::filesystem::path& repo_path) const;
  CliResult<void> pr_checkout(const std::filesystem::path& repo_path, const std::string& owner,
                              const std::string& repo_name, std::int64_t number) const;

  // The pull-request address and number that `gh pr create` printed.
  static CliResult<PullRequestInfo> parse_pr_create_text(std::string_view output);

 private:
  CliResult<std::string> run(const std::vector<std::string>& args,
                             const std::optional<std::filesystem::path>& cwd = std::nullopt) const;
};

// How a gh failure reads to the user ("GitHub CLI command failed: …").
std::string gh_error_text(const GhCliError& e);

// The host part of an absolute URL, or nothing.
std::optional<std::string> url_host(std::string_view url);

}  // namespace zq::services::git_host
