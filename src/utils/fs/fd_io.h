// Whole contents in and out through file descriptors, going on after a
// signal interrupts a call. Free functions; safe from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace zq::utils {

// errno as an error code.
std::error_code last_error();

// All of `data`; the descriptor stays open.
std::expected<void, std::error_code> write_all(int fd, std::string_view data);

// Everything from the current offset to the end; the descriptor stays open.
std::expected<std::string, std::error_code> read_all(int fd);

// The whole file (no_such_file_or_directory when it is missing).
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

}  // namespace zq::utils
