/*
 * Classifies repository URLs by host, orders collected comments by time and writes a comment of
 * either type as flat JSON. The two record types meet in a variant: sorting reads the time through
 * a visit, while writing picks a tagged struct for the type held.
 */
#include "services/attempts/git_host/types.h"

#include <algorithm>

#include "utils/text/text.h"

namespace zq::services::git_host {

std::string_view display_name(ProviderKind kind) {
  switch (kind) {
    case ProviderKind::git_hub: return "GitHub";
    case ProviderKind::azure_dev_ops: return "Azure DevOps";
    case ProviderKind::unknown: break;
  }
  return "Unknown";
}

ProviderKind provider_kind_from_remote_url(std::string_view url) {
  const std::string lower = utils::to_lower_unicode(url);
  const auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
  // The order decides URLs that match twice: github.com/owner/_git/repo also contains "/_git/",
  // yet counts as GitHub because its host is tested first.
  if (has(kGitHubHost)) return ProviderKind::git_hub;
  if (has(kAzureDevOpsHost) || has(kAzureLegacyHostSuffix) || has(kAzureSshHost)) return ProviderKind::azure_dev_ops;
  // Catches Azure servers under their own domain, such as tfs.example.com/coll/proj/_git/repo,
  // which no host name above matches.
  if (has("/_git/")) return ProviderKind::azure_dev_ops;
  if (has("github.")) return ProviderKind::git_hub;
  return ProviderKind::unknown;
}

const utils::Timestamp& UnifiedPrComment::created_at() const {
  return std::visit([](const auto& c) -> const utils::Timestamp& { return c.created_at; }, value);
}

void sort_comments(std::vector<UnifiedPrComment>& comments) {
  std::ranges::stable_sort(comments, {}, [](const UnifiedPrComment& c) { return c.created_at(); });
}

}  // namespace zq::services::git_host

namespace zq::utils::json {
namespace {

enum class CommentType { general, review };
BOOST_DESCRIBE_ENUM(CommentType, general, review)

struct CommentTag {
  CommentType comment_type;
};
// The tag is listed as the first base of both structs below, which puts "comment_type" ahead of
// the record's own fields in the output.
BOOST_DESCRIBE_STRUCT(CommentTag, (), (comment_type))

struct TaggedGeneral : CommentTag, services::git_host::PrComment {};
BOOST_DESCRIBE_STRUCT(TaggedGeneral, (CommentTag, services::git_host::PrComment), ())

struct TaggedReview : CommentTag, services::git_host::PrReviewComment {};
BOOST_DESCRIBE_STRUCT(TaggedReview, (CommentTag, services::git_host::PrReviewComment), ())

}  // namespace

void Codec<services::git_host::UnifiedPrComment>::write(Writer& w, const services::git_host::UnifiedPrComment& c) {
  if (const auto* general = std::get_if<services::git_host::PrComment>(&c.value)) {
    json::write(w, TaggedGeneral{{CommentType::general}, *general});
  } else {
    // The variant has two alternatives, so a value that is not a general comment must be a review
    // comment and std::get finds it.
    json::write(w, TaggedReview{{CommentType::review}, std::get<services::git_host::PrReviewComment>(c.value)});
  }
}

}  // namespace zq::utils::json
