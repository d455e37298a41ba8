// The theme file "theme-customization.json" in the data directory: read
// afresh by every theme request and replaced whole by every change. A missing,
// unreadable or damaged file reads as the default value; a damaged one is
// moved aside to "theme-customization.json.corrupted" first. Writes replace
// the file in one step, so a reader never sees part of a document.
// Callers hold `lock_theme_file()` over each read and over each
// read-change-write, inside one blocking call, so that two changes never
// lose each other's work.
#pragma once

#include "server/error/api_error.h"
#include "server/routes/theme/records.h"

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>

namespace zq::server::routes::theme {

// The data directory (created when missing) joined with "theme-customization.json".
std::filesystem::path theme_file_path();

// The one process-wide lock of the theme file. Never held across a co_await.
std::unique_lock<std::mutex> lock_theme_file();

// Never fails: version 1, no active theme and no themes whenever the file is
// missing, unreadable, not UTF-8 or damaged. Creates nothing.
ThemeCustomizationFile read_theme_file();

// Written in the pretty layout: two blanks per level, ": " after keys, {}
// and [] for empties, no final line break. InternalError "Failed to serialize theme: …" or IoError.
std::expected<void, ApiError> write_theme_file(const ThemeCustomizationFile& file);

}  // namespace zq::server::routes::theme
