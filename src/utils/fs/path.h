// Path helpers shared across subsystems: the home and temporary directories,
// tilde expansion, the macOS "/private" alias, paths relative to a repository
// root and the guard every removal of a managed directory passes first.
// Stateless; safe from any thread (environment reads go through utils/process/env.h).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zq::utils {

// HOME when set and non-empty, else the account's home from the user database.
std::optional<std::filesystem::path> home_dir();

// The path of the running program, when the system tells it.
std::optional<std::filesystem::path> current_executable_path();

// TMPDIR when set and non-empty, else "/tmp".
std::filesystem::path system_temp_dir();

std::filesystem::path expand_tilde(std::string_view path);

// This user's own directory in the system temporary directory, `<tmp>/zelqo-<uid>`,
// created 0700 when missing. Refused (std::errc::permission_denied) when it is
// not a directory of this user that only this user may write to.
std::expected<std::filesystem::path, std::error_code> get_zelqo_temp_dir();

std::filesystem::path normalize_macos_private_alias(const std::filesystem::path& path);

// `path` relative to `root` for display; any failure gives `path` back unchanged.
std::string make_path_relative(std::string_view path, std::string_view root);

// Whether `path` lies under `base`, comparing whole components ("." and empty
// components ignored); the remainder when it does.
std::optional<std::filesystem::path> strip_path_prefix(const std::filesystem::path& path,
                                                       const std::filesystem::path& base);

// Whether `path` can be joined onto a directory and stay inside it, as far as
// its text tells: relative, with no ".." component and no NUL byte. The empty
// path counts.
bool is_contained_relative_path(std::string_view path);

// `root / relative` when that stays inside `root`, else nothing: refused when
// `relative` fails `is_contained_relative_path`, or when the joined path,
// with symbolic links resolved on its longest existing prefix (a dangling link
// included), is not `root` itself or below it once `root` is resolved alike.
// Reads the file system; the answer holds for the tree as it was at the call.
std::optional<std::filesystem::path> join_inside(const std::filesystem::path& root,
                                                 const std::filesystem::path& relative);

// Succeeds only for a path strictly below the application's temporary directory
// or below a ".zelqo-workspaces" directory, after refusing ".." components and
// resolving symbolic links in every component but the last (a removal deletes
// a final link itself, never what it points to). The error is for the user.
std::expected<void, std::string> assert_in_zelqo_managed_dir(const std::filesystem::path& path);

// The same rule for a directory the caller names: `path` strictly below
// `root` (itself resolved), ".." refused, links resolved in every component
// of `path` but the last. The error is for the user.
std::expected<void, std::string> assert_removable_below(const std::filesystem::path& path,
                                                        const std::filesystem::path& root);

}  // namespace zq::utils
