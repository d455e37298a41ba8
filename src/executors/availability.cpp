/*
 * Answers from file metadata alone, without opening a file. Each probe folds a failed stat into
 * its "absent" result, so callers have no error to handle.
 */
#include "executors/availability.h"

#include "utils/fs/path.h"

#include <sys/stat.h>

namespace zq::executors {

std::optional<std::filesystem::path> under_home(const std::filesystem::path& relative) {
  auto home = utils::home_dir();
  if (!home) return std::nullopt;
  return *home / relative;
}

bool path_exists(const std::filesystem::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<AvailabilityInfo> login_detected(const std::filesystem::path& credential_file) {
  struct stat st{};
  // The time is read only after stat succeeded; a time of 0 is accepted, -1 is not.
  if (::stat(credential_file.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  return LoginDetected{static_cast<std::int64_t>(st.st_mtim.tv_sec)};
}

AvailabilityInfo installation_if_exists(const std::optional<std::filesystem::path>& mcp_config_path) {
  if (mcp_config_path && path_exists(*mcp_config_path)) return InstallationFound{};
  return NotFound{};
}

}  // namespace zq::executors
