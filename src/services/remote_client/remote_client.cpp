/*
 * Supplies a shared-API client whose requests all fail with the same transport error, so callers
 * can hold and use a client without any network traffic. create_remote_client checks the address
 * and returns that object. profile() fails in the subclass, while the workspace and pull request
 * calls fail in the base class's default bodies, which a subclass replaces by overriding them.
 */
#include "services/remote_client/remote_client.h"

#include <string>

namespace zq::services::remote_client {

namespace {

RemoteClientError not_available() {
  return RemoteClientError{RemoteClientError::Kind::Transport, "shared-API requests are not available in this build"};
}

class UnavailableRemoteClient final : public RemoteClient {
 public:
  boost::asio::awaitable<std::expected<remote_records::ProfileResponse, RemoteClientError>> profile() override {
    co_return std::unexpected(not_available());
  }
};

bool is_absolute_http_url(std::string_view url) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!url.starts_with(scheme)) continue;
    const auto rest = url.substr(scheme.size());
    const auto host_end = rest.find_first_of("/?#");
    // Without a "/", "?" or "#", host_end is npos and substr takes the whole rest.
    auto authority = rest.substr(0, host_end);
    // Searches for the last "@", so one inside the password does not end up in the host.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return !authority.empty() && authority.find_first_of(" \t\r\n") == std::string_view::npos;
  }
  return false;
}

}  // namespace

std::string RemoteClientError::message() const {
  switch (kind) {
    case Kind::Transport: return "network error: " + detail;
    case Kind::Timeout: return "timeout";
    case Kind::Http: return "http " + std::to_string(status) + ": " + detail;
    case Kind::Api: return "api error: " + detail;
    case Kind::Auth: return "unauthorized";
    case Kind::Json: return "json error: " + detail;
    case Kind::Url: return "url error: " + detail;
    case Kind::Storage: return "credentials storage error: " + detail;
    case Kind::Token: return "invalid access token: " + detail;
  }
  // Reached only by a value outside the enumerators. With no default label, compilers can warn
  // when a new kind lacks its text.
  return detail;
}

boost::asio::awaitable<std::expected<void, RemoteClientError>> RemoteClient::create_workspace(
    remote_records::CreateWorkspaceRequest) {
  co_return std::unexpected(not_available());
}

boost::asio::awaitable<std::expected<void, RemoteClientError>> RemoteClient::update_workspace(
    remote_records::UpdateWorkspaceRequest) {
  co_return std::unexpected(not_available());
}

boost::asio::awaitable<std::expected<void, RemoteClientError>> RemoteClient::delete_workspace(
    remote_records::DeleteWorkspaceRequest) {
  co_return std::unexpected(not_available());
}

boost::asio::awaitable<std::expected<bool, RemoteClientError>> RemoteClient::workspace_exists(utils::Uuid) {
  co_return std::unexpected(not_available());
}

boost::asio::awaitable<std::expected<void, RemoteClientError>> RemoteClient::upsert_pull_request(
    remote_records::UpsertPullRequestRequest) {
  co_return std::unexpected(not_available());
}

std::expected<std::shared_ptr<RemoteClient>, RemoteClientError> create_remote_client(std::string_view base_url,
                                                                                     auth::AuthContext) {
  if (!is_absolute_http_url(base_url))
    return std::unexpected(RemoteClientError{RemoteClientError::Kind::Url, "not an absolute http(s) URL"});
  return std::make_shared<UnavailableRemoteClient>();
}

}  // namespace zq::services::remote_client
