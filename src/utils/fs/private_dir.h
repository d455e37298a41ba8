// Directories only this user may write to, for the per-user files kept in
// shared places such as the system temporary directory (port files,
// worktrees). Stateless; safe from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace zq::utils {

// Succeeds for a real directory (not a link to one) owned by this user that
// neither group nor others may write to; otherwise std::errc::permission_denied,
// or the error of looking at it.
std::expected<void, std::error_code> check_private_dir(const std::filesystem::path& dir);

// Creates `dir` 0700 (its parents as usual) when missing, then checks it as above.
std::expected<void, std::error_code> ensure_private_dir(const std::filesystem::path& dir);

// A fresh directory made 0700 by mkdtemp in the system's temporary
// directory, removed with everything in it when the owner lets it go.
class PrivateTempDir {
 public:
  // The name begins with `prefix`; the error is mkdtemp's.
  static std::expected<PrivateTempDir, std::error_code> create(std::string_view prefix);

  PrivateTempDir(PrivateTempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  PrivateTempDir& operator=(PrivateTempDir&&) = delete;
  ~PrivateTempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateTempDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;  // empty once moved from
};

}  // namespace zq::utils
