// GitHostProvider: what the pull-request routes, the monitor and the
// repository routes ask of a code host. Every operation is a coroutine that
// runs the host's tool off the runtime threads; implementations hold no state.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "services/attempts/git_host/error.h"
#include "services/attempts/git_host/types.h"

namespace zq::services::git_host {

using boost::asio::awaitable;

class GitHostProvider {
 public:
  virtual ~GitHostProvider() = default;

  virtual awaitable<HostResult<PullRequestInfo>> get_pr_status(std::string pr_url) const = 0;
  virtual awaitable<HostResult<std::vector<OpenPrInfo>>> list_open_prs(std::filesystem::path repo_path,
                                                                       std::string remote_url) const = 0;
  virtual awaitable<HostResult<std::vector<UnifiedPrComment>>> get_pr_comments(std::filesystem::path repo_path,
                                                                               std::string remote_url,
                                                                               std::int64_t pr_number) const = 0;
  virtual awaitable<HostResult<std::vector<PullRequestInfo>>> list_prs_for_branch(std::filesystem::path repo_path,
                                                                                  std::string remote_url,
                                                                                  std::string branch_name) const = 0;
  virtual awaitable<HostResult<PullRequestInfo>> create_pr(std::filesystem::path repo_path, std::string remote_url,
                                                           CreatePrRequest request) const = 0;
};

}  // namespace zq::services::git_host
