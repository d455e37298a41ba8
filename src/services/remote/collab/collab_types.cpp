/*
 * Maps provider names to kinds and errors to the texts users see. A `CollabError` of kind `Auth`
 * hands over to its `AuthError`, whose text comes out with no further prefix; the other kinds
 * choose their own wording, followed by `detail` where the kind carries one.
 */
#include "services/remote/collab/collab_types.h"

#include "utils/text/text.h"

namespace zq::services::collab {

// An unmatched name is a value, not an error, so callers must handle `Unknown`. "GITHUB" folds to
// "github" and matches, while "jira " keeps its space and does not.
CollabProviderKind parse_collab_provider_kind(std::string_view text) {
  const std::string lower = utils::to_lower_unicode(text);
  if (lower == "yunxiao") return CollabProviderKind::Yunxiao;
  if (lower == "github") return CollabProviderKind::GitHub;
  if (lower == "jira") return CollabProviderKind::Jira;
  return CollabProviderKind::Unknown;
}

std::string AuthError::to_string() const {
  // Without a `default`, compilers can warn about a kind that has no case. `Internal` leaves the
  // switch for the final return.
  switch (kind) {
    case Kind::AuthorizationFailed: return "OAuth authorization failed: " + detail;
    case Kind::TokenExchangeFailed: return "Token exchange failed: " + detail;
    case Kind::TokenRefreshFailed: return "Token refresh failed: " + detail;
    case Kind::UserInfoFailed: return "Failed to fetch user info: " + detail;
    case Kind::InvalidToken: return "Invalid or expired token";
    case Kind::MissingScope: return "Missing required scope: " + detail;
    case Kind::ProviderNotConfigured: return "Provider not configured";
    case Kind::Network: return "Network error: " + detail;
    case Kind::UrlParse: return "URL parsing error: " + detail;
    case Kind::Json: return "JSON error: " + detail;
    case Kind::Internal: break;
  }
  return "Internal error: " + detail;
}

std::string CollabError::to_string() const {
  switch (kind) {
    // `detail` is ignored here, so whoever builds an `Auth` error must fill `auth`.
    case Kind::Auth: return auth.to_string();
    case Kind::Workitem: return "Workitem error: " + detail;
    case Kind::Testcase: return "Testcase error: " + detail;
    case Kind::Config: return "Configuration error: " + detail;
    case Kind::NotFound: return "Not found: " + detail;
    case Kind::PermissionDenied: return "Permission denied: " + detail;
    case Kind::RateLimited: return "Rate limited";
    case Kind::NotSupported: return "Not supported: " + detail;
    case Kind::Database: return "Database error: " + detail;
    case Kind::Network: return "Network error: " + detail;
    case Kind::Api: return "API error: " + detail;
    case Kind::DuplicateEntry: return "Duplicate entry: " + detail;
    case Kind::InvalidData: return "Invalid data: " + detail;
    case Kind::Internal: break;
  }
  return "Internal error: " + detail;
}

}  // namespace zq::services::collab
