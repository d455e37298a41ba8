// AuthContext: the credentials store, the cached profile of the signed-in
// user and the lock that keeps access-token refreshes apart, as the shared-API
// client, the sign-in routes and the login status use them. Cheap to copy;
// copies share all three. Thread-safe: the profile cache's read-write lock is
// held only to copy or replace it; `refresh_lock` is asynchronous and may be
// held across a refresh request.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <system_error>

#include "remote_records/profile.h"
#include "services/remote/auth/oauth_credentials.h"
#include "utils/async/async_mutex.h"

namespace zq::services::auth {

class ProfileCache {
 public:
  std::optional<remote_records::ProfileResponse> get() const {
    std::shared_lock lock(mutex_);
    return profile_;
  }
  void set(std::optional<remote_records::ProfileResponse> profile) {
    std::unique_lock lock(mutex_);
    profile_ = std::move(profile);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::optional<remote_records::ProfileResponse> profile_;  // guarded by mutex_
};

class AuthContext {
 public:
  AuthContext(std::shared_ptr<OAuthCredentials> store, std::shared_ptr<ProfileCache> profile)
      : store_(std::move(store)), profile_(std::move(profile)), refresh_lock_(std::make_shared<utils::AsyncMutex>()) {}

  std::optional<Credentials> get_credentials() const { return store_->get(); }
  // Blocks on file output.
  std::expected<void, std::error_code> save_credentials(const Credentials& c) const { return store_->save(c); }
  // Blocks on the file's removal; the profile cache is left to the caller.
  void clear_credentials() const { store_->clear(); }

  std::optional<remote_records::ProfileResponse> cached_profile() const { return profile_->get(); }
  void set_cached_profile(std::optional<remote_records::ProfileResponse> p) const { profile_->set(std::move(p)); }

  // Held by the shared-API client around one access-token refresh.
  utils::AsyncMutex& refresh_lock() const { return *refresh_lock_; }

 private:
  std::shared_ptr<OAuthCredentials> store_;
  std::shared_ptr<ProfileCache> profile_;
  std::shared_ptr<utils::AsyncMutex> refresh_lock_;
};

}  // namespace zq::services::auth
