// OAuthCredentials: the one store of the shared API's sign-in credentials,
// owning the credentials file (the refresh token only) and the in-memory
// copy. Built once at start-up and shared; every method is thread-safe.
// `credentials_` is guarded by a read-write lock held only to copy or replace
// it, never across file input or output; `save_mutex_` keeps saves apart,
// which share one temporary file. Loading, saving and clearing touch the disk:
// call them on the blocking pool.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <system_error>

#include "services/remote/auth/credentials.h"

namespace zq::services::auth {

class OAuthCredentials {
 public:
  explicit OAuthCredentials(std::filesystem::path path) : path_(std::move(path)) {}
  OAuthCredentials(const OAuthCredentials&) = delete;
  OAuthCredentials& operator=(const OAuthCredentials&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Fills the memory from the file, once at start. A missing file is silent;
  // an unreadable one is logged and kept; an unparsable one is logged and
  // moved to "<name>.bad". The access token is never on disk, so the result
  // holds the refresh token alone.
  void load_from_file();

  std::optional<Credentials> get() const;

  // Writes the refresh token to "<name>.tmp" (created anew, 0600), syncs it,
  // renames it over the file, and only then replaces the memory. On failure
  // file and memory stay as they were.
  std::expected<void, std::error_code> save(const Credentials& credentials);

  // Deletes the file (any failure ignored) and empties the memory.
  void clear();

 private:
  void set(std::optional<Credentials> credentials);

  const std::filesystem::path path_;
  std::mutex save_mutex_;
  mutable std::shared_mutex mutex_;
  std::optional<Credentials> credentials_;  // guarded by mutex_
};

}  // namespace zq::services::auth
