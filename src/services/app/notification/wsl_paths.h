// Linux paths as Windows programs inside WSL 2 see them: the WSL root that
// PowerShell reports (looked up once, a failure never retried) put in front
// of an absolute path. Blocking (it may run powershell.exe); thread-safe.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace zq::services::notification {

// Set at most once: the root text, or nothing for a lookup that failed.
class WslRootCache {
 public:
  std::optional<std::optional<std::string>> get() const;
  // Keeps the first value stored.
  void set_once(std::optional<std::string> root);

 private:
  mutable std::mutex mutex_;
  std::optional<std::optional<std::string>> root_;  // guarded by mutex_
};

// The cached root, else what `powershell.exe` prints for the location of "/".
std::optional<std::string> get_wsl_root_path(WslRootCache& cache);

// A relative path unchanged; an absolute one after the root; nothing without a root.
std::optional<std::string> wsl_to_windows_path(WslRootCache& cache, const std::filesystem::path& path);

}  // namespace zq::services::notification
