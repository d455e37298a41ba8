#include "utils/fs/assets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "utils/fs/path.h"
#include "utils/process/env.h"
#include "utils/text/text.h"

namespace fs = std::filesystem;

namespace zq::utils {

namespace {

// Qualifier "ai", organization "tessaviro", then the application part.
constexpr const char* kDataDirName = "ai.tessaviro.zelqo";
constexpr const char* kCacheDirName = "ai.tessaviro.utils";

enum class UserDir { data, cache };

// The per-user base directory the identity name goes under: both under
// ~/Library on macOS; elsewhere the XDG base-directory rules, which ignore an
// unset, empty or relative variable. Nothing when it needs a home directory
// and there is none.
std::optional<fs::path> user_base_dir(UserDir which) {
#ifndef __APPLE__
  const char* var = which == UserDir::data ? "XDG_DATA_HOME" : "XDG_CACHE_HOME";
  if (auto value = env::get(var); value && fs::path(*value).is_absolute()) return *value;
#endif
  auto home = utils::home_dir();
  if (!home) return std::nullopt;
#ifdef __APPLE__
  return *home / (which == UserDir::data ? "Library/Application Support" : "Library/Caches");
#else
  return *home / (which == UserDir::data ? ".local/share" : ".cache");
#endif
}

fs::path require_base_dir(UserDir which) {
  if (auto dir = user_base_dir(which)) return *dir;
  throw std::runtime_error("OS didn't give us a home directory");
}

// Missing parents get the usual mode; the directory itself is private.
void create_private_dir(const fs::path& dir) {
  const fs::path leaf = dir.has_filename() ? dir : dir.parent_path();
  std::error_code ec;
  if (leaf.has_parent_path()) fs::create_directories(leaf.parent_path(), ec);
  if (!ec && ::mkdir(leaf.c_str(), 0700) != 0 && errno != EEXIST) {
    ec = std::error_code(errno, std::generic_category());
  }
  if (ec) throw std::runtime_error("Failed to create asset directory: " + ec.message());
}

// An empty or non-UTF-8 `ZQ_DATA_DIR` counts as unset.
fs::path data_dir() {
  if (auto dir = env::get("ZQ_DATA_DIR"); dir && !dir->empty() && is_valid_utf8(*dir)) return *dir;
  return require_base_dir(UserDir::data) / kDataDirName;
}

}  // namespace

fs::path asset_dir() {
  fs::path dir = data_dir();
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) create_private_dir(dir);
  return dir;
}

fs::path config_path() { return asset_dir() / "config.json"; }
fs::path models_path() { return asset_dir() / "models.json"; }
fs::path profiles_path() { return asset_dir() / "profiles.json"; }
fs::path credentials_path() { return asset_dir() / "credentials.json"; }

std::optional<fs::path> user_cache_base_dir() { return user_base_dir(UserDir::cache); }

fs::path cache_dir() { return require_base_dir(UserDir::cache) / kCacheDirName; }

}  // namespace zq::utils
