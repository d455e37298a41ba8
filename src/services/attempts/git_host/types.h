// What every code-host provider shares: the host kind of a URL and the
// records that cross the provider interface. Plain values; thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/models/merge.h"
#include "utils/json/record.h"
#include "utils/values/time.h"

namespace zq::services::git_host {

using db::models::MergeStatus;
using db::models::PullRequestInfo;

// Host names that classify a URL.
inline constexpr std::string_view kGitHubHost = "github.com";
inline constexpr std::string_view kAzureDevOpsHost = "dev.azure.com";
inline constexpr std::string_view kAzureLegacyHostSuffix = ".visualstudio.com";
inline constexpr std::string_view kAzureSshHost = "ssh.dev.azure.com";

enum class ProviderKind { git_hub, azure_dev_ops, unknown };
BOOST_DESCRIBE_ENUM(ProviderKind, git_hub, azure_dev_ops, unknown)

std::string_view display_name(ProviderKind kind);
// The host of a repository or pull-request URL, by substring of its lower-cased text.
ProviderKind provider_kind_from_remote_url(std::string_view url);

struct OpenPrInfo {
  std::int64_t number = 0;
  std::string url;
  std::string title;
  std::string head_branch;
  std::string base_branch;
  bool operator==(const OpenPrInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(OpenPrInfo, (), (number, url, title, head_branch, base_branch))

struct PrComment {
  std::string id;
  std::string author;
  std::optional<std::string> author_association;
  std::string body;
  utils::Timestamp created_at;
  std::optional<std::string> url;
  bool operator==(const PrComment&) const = default;
};
BOOST_DESCRIBE_STRUCT(PrComment, (), (id, author, author_association, body, created_at, url))

struct PrReviewComment {
  std::int64_t id = 0;
  std::string author;
  std::optional<std::string> author_association;
  std::string body;
  utils::Timestamp created_at;
  std::optional<std::string> url;
  std::string path;
  std::optional<std::int64_t> line;
  std::optional<std::string> side;
  std::optional<std::string> diff_hunk;
  bool operator==(const PrReviewComment&) const = default;
};
BOOST_DESCRIBE_STRUCT(PrReviewComment, (),
                      (id, author, author_association, body, created_at, url, path, line, side, diff_hunk))

// A general or a review comment; written as one flat object led by "comment_type".
struct UnifiedPrComment {
  std::variant<PrComment, PrReviewComment> value;
  const utils::Timestamp& created_at() const;
  bool operator==(const UnifiedPrComment&) const = default;
};

// Oldest first; equal times keep the order in which they were collected.
void sort_comments(std::vector<UnifiedPrComment>& comments);

struct CreatePrRequest {
  std::string title;
  std::optional<std::string> body;
  std::string head_branch;
  std::string base_branch;
  std::optional<bool> draft;
  std::optional<std::string> head_repo_url;
};
BOOST_DESCRIBE_STRUCT(CreatePrRequest, (), (title, body, head_branch, base_branch, draft, head_repo_url))

}  // namespace zq::services::git_host

template <>
struct zq::utils::json::Codec<zq::services::git_host::UnifiedPrComment> {
  static void write(Writer& w, const zq::services::git_host::UnifiedPrComment& c);
};
