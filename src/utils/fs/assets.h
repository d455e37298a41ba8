// Where the application keeps its files: the data directory (settings, profiles,
// models, credentials, database) and the per-user cache directory. Nothing is
// cached; every call reads the environment again. Safe from any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace zq::utils {

// `ZQ_DATA_DIR` when it is set to a non-empty UTF-8 value (used as given),
// else the per-user data directory "ai.tessaviro.zelqo". Created (0700, with
// missing parents) when it does not exist. Throws std::runtime_error when there
// is no home directory or the directory can't be created.
std::filesystem::path asset_dir();

// The data directory joined with the file name; the file itself is not created.
std::filesystem::path config_path();       // "config.json"
std::filesystem::path models_path();       // "models.json"
std::filesystem::path profiles_path();     // "profiles.json"
std::filesystem::path credentials_path();  // "credentials.json"

// The user's cache directory that applications put theirs under: on Linux
// $XDG_CACHE_HOME when absolute, else ~/.cache. Nothing without a home
// directory where one is needed.
std::optional<std::filesystem::path> user_cache_base_dir();

// The per-user cache directory "ai.tessaviro.utils"; not created here.
// Throws std::runtime_error when there is no home directory.
std::filesystem::path cache_dir();

}  // namespace zq::utils
