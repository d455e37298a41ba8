// The client of the optional shared API, as the deployment and the login
// status use it. The real client arrives with the shared-API client; until
// then `create_remote_client` gives a stand-in whose requests fail clearly
// ("shared-API requests are not available in this build"). Implementations
// are shared by every request and thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "remote_records/profile.h"
#include "remote_records/pull_request.h"
#include "remote_records/workspace.h"
#include "services/auth/auth_context.h"

namespace zq::services::remote_client {

struct RemoteClientError {
  enum class Kind { Transport, Timeout, Http, Api, Auth, Json, Url, Storage, Token };
  Kind kind;
  // Http: the answer's body; Api: the sign-in hand-off code's name
  // ("UnsupportedProvider", …) or, for any other code, its text.
  std::string detail;
  std::uint16_t status = 0;  // Http only

  // Auth is "unauthorized"; the others name the kind and the detail.
  std::string message() const;
};

class RemoteClient {
 public:
  virtual ~RemoteClient() = default;
  // GET /v1/profile with the stored access token, refreshed first when it is
  // about to expire. Kind Auth when the shared API rejects the credentials.
  virtual boost::asio::awaitable<std::expected<remote_records::ProfileResponse, RemoteClientError>> profile() = 0;

  // The remote mirror of a local workspace. Until the shared-API client
  // exists these fail with the "not available in this build" transport error.
  // POST /v1/workspaces; the answer's body is not read.
  virtual boost::asio::awaitable<std::expected<void, RemoteClientError>> create_workspace(
      remote_records::CreateWorkspaceRequest request);
  // PATCH /v1/workspaces.
  virtual boost::asio::awaitable<std::expected<void, RemoteClientError>> update_workspace(
      remote_records::UpdateWorkspaceRequest request);
  // DELETE /v1/workspaces; a 404 answer is an Http error.
  virtual boost::asio::awaitable<std::expected<void, RemoteClientError>> delete_workspace(
      remote_records::DeleteWorkspaceRequest request);
  // HEAD /v1/workspaces/exists/{id}: false on a 404 answer.
  virtual boost::asio::awaitable<std::expected<bool, RemoteClientError>> workspace_exists(utils::Uuid local_workspace_id);
  // PUT /v1/pull_requests; the answer's body is not read.
  virtual boost::asio::awaitable<std::expected<void, RemoteClientError>> upsert_pull_request(
      remote_records::UpsertPullRequestRequest request);
};

// The client for `base_url`, or a Url error when the address is not an
// absolute http(s) URL. The error never repeats the address, which may carry
// a password.
std::expected<std::shared_ptr<RemoteClient>, RemoteClientError> create_remote_client(std::string_view base_url,
                                                                                     auth::AuthContext auth);

}  // namespace zq::services::remote_client
