// The port file through which other processes find the local API: one small
// file per application instance in a per-user directory ($XDG_RUNTIME_DIR/<name>,
// else <temp>/<name>-<uid>, 0700 and ours alone). Stateless and thread-safe;
// the file is replaced atomically, so a reader never sees it half-written.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zq::utils {

// ZELQO_WORKTREE_ID, else the directory after "/worktrees/" in the working directory.
std::optional<std::string> worktree_id();

// The directory that holds the port files of application `name`.
std::filesystem::path port_file_dir(std::string_view name);

// Computed afresh on every call; nothing is created or read.
std::filesystem::path port_file_path(std::string_view name);

// Refuses a directory that another user owns or may write to
// (std::errc::permission_denied).
std::expected<void, std::error_code> write_port_file(std::string_view name, std::uint16_t port);

// The local API's token beside the port file: the port file's path with
// ".token" in place of ".port". Written 0600 like the port file, and before
// it, so that a reader who finds the port finds the token of that start.
std::filesystem::path token_file_path(std::string_view name);
std::expected<void, std::error_code> write_token_file(std::string_view name, std::string_view token);
// The file's text, blanks around it ignored; an empty one is
// std::errc::invalid_argument. The directory is checked as for the port file.
std::expected<std::string, std::error_code> read_token_file(std::string_view name);

// Reads the file's text, blanks around it ignored, with `parse_port`; a text
// that is no port fails with its PortParseError, which compares equal to
// std::errc::invalid_argument.
std::expected<std::uint16_t, std::error_code> read_port_file(std::string_view name);

// Why a text is no port; the messages are the integer parser's reasons
// ("invalid digit found in string"), which users see.
enum class PortParseError { empty = 1, invalid_digit, too_large };
std::error_code make_error_code(PortParseError e);

// The text as it stands (no trimming) as a port: one optional "+", then
// digits, at most 65535. Digits are taken left to right, so "70000x" is too
// large rather than an invalid digit.
std::expected<std::uint16_t, std::error_code> parse_port(std::string_view text);

}  // namespace zq::utils

template <>
struct std::is_error_code_enum<zq::utils::PortParseError> : std::true_type {};
