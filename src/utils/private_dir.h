// Directories only this user may write to, for the per-user files kept in
// shared places such as the system temporary directory (port files,
// worktrees). Stateless; safe from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

namespace zq::utils {

// Succeeds for a real directory (not a link to one) owned by this user that
// neither group nor others may write to; otherwise std::errc::permission_denied,
// or the error of looking at it.
std::expected<void, std::error_code> check_private_dir(const std::filesystem::path& dir);

// Creates `dir` 0700 (its parents as usual) when missing, then checks it as above.
std::expected<void, std::error_code> ensure_private_dir(const std::filesystem::path& dir);

}  // namespace zq::utils
