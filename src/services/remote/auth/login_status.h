// Whether the user is signed in to the shared API, and with which profile:
// the cached profile when there is one, else the shared API's answer, which
// fills the cache (or, when it rejects the credentials, signs the user out).
// Never fails: every failure answers "loggedout". Safe to call concurrently;
// no lock is held across the request.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>

#include "remote_records/profile.h"
#include "services/remote/auth/auth_context.h"

namespace zq::services::remote_client {
class RemoteClient;
}

namespace zq::services::auth {

// `client` null: the shared API is not configured.
boost::asio::awaitable<remote_records::LoginStatus> get_login_status(
    AuthContext auth, std::shared_ptr<remote_client::RemoteClient> client);

}  // namespace zq::services::auth
