// AzCli: one az command per operation, its JSON output read strictly into the
// shared records. Synchronous (blocks while az runs) and stateless. az reads
// an argument beginning with "@" (or whose part after the first "=" does) as
// a file name: outside texts therefore reach it only through files of our
// own, and any other argument it would expand is refused before it starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/attempts/git_host/error.h"
#include "services/attempts/git_host/types.h"

namespace zq::services::git_host {

using AzCliError = CliError;

struct AzureRepoInfo {
  std::string org_url;
  std::string project_name;
  std::string project_id;
  std::string repo_name;
  std::string repo_id;
  bool operator==(const AzureRepoInfo&) const = default;
};

class AzCli {
 public:
  // The organization name and number of a pull-request URL of either host form.
  static std::optional<std::pair<std::string, std::int64_t>> parse_pr_url(std::string_view url);

  CliResult<AzureRepoInfo> get_repo_info(const std::filesystem::path& repo_path, const std::string& remote_url) const;
  CliResult<std::vector<UnifiedPrComment>> get_pr_threads(const std::string& org_url, const std::string& project_id,
                                                          const std::string& repo_id, std::int64_t number) const;
  CliResult<std::vector<PullRequestInfo>> list_prs_for_branch(const std::string& org_url,
                                                              const std::string& project_name,
                                                              const std::string& repo_name,
                                                              const std::string& branch) const;
  CliResult<PullRequestInfo> view_pr(const std::string& pr_url) const;
  CliResult<PullRequestInfo> create_pr(const CreatePrRequest& request, const std::string& org_url,
                                       const std::string& project_name, const std::string& repo_name) const;
};

// Lower case, no "ssh://", no trailing "/" or ".git".
std::string normalize_remote_url(std::string_view url);
// Equal once normalized, user information left out of both (az reports the
// organization as the user of its HTTPS URLs; git hands ours out without).
bool remote_urls_match(std::string_view a, std::string_view b);

}  // namespace zq::services::git_host
