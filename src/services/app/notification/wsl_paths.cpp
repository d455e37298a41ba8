/*
 * Converts absolute Linux paths by putting the WSL root in front of them. The root comes from the
 * cache or, when nothing is stored yet, from a run of powershell.exe whose outcome is stored even
 * if it failed.
 */
#include "services/app/notification/wsl_paths.h"

#include <spdlog/spdlog.h>

#include "utils/process/process.h"
#include "utils/text/text.h"

namespace zq::services::notification {

// An empty outer value means that no lookup has been stored yet; a filled outer with an empty
// inner value means that the lookup failed.
std::optional<std::optional<std::string>> WslRootCache::get() const {
  std::lock_guard lock(mutex_);
  return root_;
}

void WslRootCache::set_once(std::optional<std::string> root) {
  std::lock_guard lock(mutex_);
  // `emplace` fills the outer optional even when `root` is empty, which is how a failure is
  // remembered.
  if (!root_) root_.emplace(std::move(root));
}

std::optional<std::string> get_wsl_root_path(WslRootCache& cache) {
  if (auto known = cache.get()) return *known;
  std::optional<std::string> root;
  // Started in "/" so that the reported location is the root itself. The pattern is greedy and
  // drops everything up to the last "::", so a location like `FileSystem::\\wsl.localhost\Debian`
  // becomes `\\wsl.localhost\Debian`.
  auto out = utils::run_capture(utils::SpawnOptions{
      .argv = {"powershell.exe", "-c", "(Get-Location).Path -replace '^.*::', ''"}, .cwd = "/"});
  if (!out) {
    spdlog::error("Failed to execute PowerShell pwd command: {}", out.error().message());
  } else if (!utils::is_valid_utf8(out->out)) {
    spdlog::error("Failed to parse PowerShell pwd output as UTF-8: {}", "invalid utf-8 sequence in the output");
  } else {
    root = std::string(utils::trim_whitespace(out->out));
    spdlog::info("WSL root path detected: {}", *root);
  }
  cache.set_once(root);
  return root;
}

std::optional<std::string> wsl_to_windows_path(WslRootCache& cache, const std::filesystem::path& path) {
  const std::string text = utils::utf8_lossy(path.native());
  if (text.empty() || text.front() != '/') {
    spdlog::debug("Using relative path as-is: {}", text);
    return text;
  }
  auto root = get_wsl_root_path(cache);
  if (!root) {
    spdlog::error("Failed to determine WSL root path for conversion: {}", text);
    return std::nullopt;
  }
  std::string converted = *root + text;
  spdlog::debug("WSL path converted: {} -> {}", text, converted);
  return converted;
}

}  // namespace zq::services::notification
