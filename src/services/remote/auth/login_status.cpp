/*
 * Answers from local state first and asks the shared API only when credentials exist but no
 * profile is cached.
 */
#include "services/remote/auth/login_status.h"

#include "services/remote/remote_client/remote_client.h"
#include "utils/async/runtime.h"

namespace zq::services::auth {

using remote_records::LoginStatus;

boost::asio::awaitable<LoginStatus> get_login_status(AuthContext auth,
                                                     std::shared_ptr<remote_client::RemoteClient> client) {
  // Comes before the cache lookup, since a profile left in the cache would otherwise still answer
  // as signed in after the credentials are gone.
  if (!auth.get_credentials()) {
    auth.set_cached_profile(std::nullopt);
    co_return LoginStatus::LoggedOut{};
  }
  if (auto cached = auth.cached_profile()) co_return LoginStatus::LoggedIn{std::move(*cached)};
  if (!client) co_return LoginStatus::LoggedOut{};

  auto request = client->profile();
  auto profile = co_await std::move(request);
  if (profile) {
    auth.set_cached_profile(*profile);
    co_return LoginStatus::LoggedIn{std::move(*profile)};
  }
  // Only a rejection signs the user out. Any other error, such as a timeout, says nothing about
  // the credentials, so they stay for the next call.
  if (profile.error().kind == remote_client::RemoteClientError::Kind::Auth) {
    // Removing the file blocks, so it is handed to `run_blocking`. The captured reference holds
    // because `auth` lives in this coroutine until the await is done.
    auto clearing = utils::run_blocking([&auth] { auth.clear_credentials(); });
    co_await std::move(clearing);
    auth.set_cached_profile(std::nullopt);
  }
  co_return LoginStatus::LoggedOut{};
}

}  // namespace zq::services::auth
