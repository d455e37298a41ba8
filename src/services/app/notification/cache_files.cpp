/*
 * Copies an embedded sound or script into the cache directory and returns its path, so that
 * external programs can open it. Both public functions go through one helper and differ only in
 * the names and error texts they pass. The helper first looks for a usable cached file, and only
 * then needs the embedded bytes.
 */
#include "services/app/notification/cache_files.h"

#include <fmt/format.h>

#include "utils/fs/assets.h"
#include "utils/fs/embedded_assets.h"
#include "utils/fs/file_replace.h"

namespace zq::services::notification {

namespace fs = std::filesystem;

namespace {

// Each text is a format string with one {}, filled at run time with the asset name or the system's
// error.
struct CacheTexts {
  std::string_view missing, create_dir, create_file;
};

std::expected<fs::path, std::string> cached_asset(std::string_view target_name,
                                                  std::optional<std::span<const std::uint8_t>> asset,
                                                  std::string_view asset_name, const CacheTexts& texts) {
  fs::path dir;
  // A cache directory that cannot be determined is reported like one that cannot be created, so no
  // exception from the lookup reaches the caller.
  try {
    dir = utils::cache_dir();
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format(fmt::runtime(texts.create_dir), e.what()));
  }
  const fs::path target = dir / target_name;
  std::error_code ec;
  // A missing file sets ec and an empty one fails the size test; both are written anew. Contents
  // are not compared, so an existing file stays even if the embedded asset changes.
  if (auto size = fs::file_size(target, ec); !ec && size > 0) return target;
  if (!asset) return std::unexpected(fmt::format(fmt::runtime(texts.missing), asset_name));
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(fmt::format(fmt::runtime(texts.create_dir), ec.message()));
  const std::string_view bytes(reinterpret_cast<const char*>(asset->data()), asset->size());
  // The replacement's own text says whether creating or writing the file failed.
  if (auto written = utils::replace_file(target, bytes, {.new_mode = 0644}); !written)
    return std::unexpected(fmt::format(fmt::runtime(texts.create_file), written.error().what()));
  return target;
}

}  // namespace

std::expected<fs::path, std::string> cached_sound_path(config::SoundFile sound) {
  const auto name = config::to_filename(sound);
  // The prefix is only for the cached name; the asset is looked up without it.
  return cached_asset("sound-" + std::string(name), utils::SoundAssets::get(name), name,
                      {"Embedded sound file not found: {}", "Failed to create cache directory: {}",
                       "Failed to create cached sound file: {}"});
}

std::expected<fs::path, std::string> cached_toast_script_path() {
  constexpr std::string_view name = "toast-notification.ps1";
  return cached_asset(name, utils::ScriptAssets::get(name), name,
                      {"Embedded PowerShell script not found: {}", "Failed to create cache directory: {}",
                       "Failed to create PowerShell script file: {}"});
}

}  // namespace zq::services::notification
