// The desktop's updates: the background checks (5 s after start, then an
// hour after each check ends), the manual check command and the restart that
// applies an installed update. The web UI learns everything through events
// to every window. One download and installation at a time: a manual check
// finding an update while a background download runs waits for it. A build
// without an update signing key checks nothing and downloads nothing. When
// the background checks are stopped (the application quits), every running
// check and download ends at once. Thread-safe.
#pragma once

#include "desktop/updater.h"
#include "desktop/updater/update_client.h"
#include "desktop/updater/update_source.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace zq::desktop::updater {

struct UpdateSettings {
  ManifestUrls urls;
  std::string public_key;
  std::vector<std::string> platform_keys;
  std::string current_version;
  std::filesystem::path tree;     // the installed program tree
  std::filesystem::path program;  // the executable inside it, started again by the restart
  UpdaterHttp http;
  std::function<std::string()> locale;
  std::chrono::milliseconds first_check{5'000};
  std::chrono::milliseconds period{3'600'000};
  std::uint64_t max_download_bytes = kMaxUpdateDownloadBytes;

  // The build's settings for the running program ("unknown" tree when the
  // executable's path cannot be read).
  static UpdateSettings from_build();
};

class UpdateService final : public Updater {
 public:
  explicit UpdateService(UpdateSettings settings) : settings_(std::move(settings)) {}

  void schedule_update_checks(shell::WindowShell& shell, std::stop_token stop) override;
  std::expected<bool, std::string> check_for_updates(shell::WindowShell& shell) override;
  void restart_to_apply_update(shell::WindowShell& shell) override;

  // One background check, every outcome reported by log lines and events.
  void check_and_install_update(shell::WindowShell& shell);

 private:
  UpdaterConfig config_for(const std::vector<std::string>& endpoints) const;
  UpdateSource choose_source() const;
  void download_and_install(shell::WindowShell& shell, const UpdaterComponent& updater, const Update& update);

  UpdateSettings settings_;
  std::mutex install_mu_;  // held through each download and installation
  std::stop_source quitting_;  // requested with the background checks' stop
};

}  // namespace zq::desktop::updater
