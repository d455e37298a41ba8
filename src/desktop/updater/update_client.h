// The updater component: reads the release manifest from the endpoints in
// order, decides whether the release is newer than the running version, and
// downloads, verifies and installs an update. Endpoints must be HTTPS.
// Blocking: call from a task thread. Immutable once built; thread-safe.
#pragma once

#include "desktop/updater/semver.h"
#include "desktop/updater/update_source.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace zq::desktop::updater {

// Far above any release archive: a download that grows past it is not one.
inline constexpr std::uint64_t kMaxUpdateDownloadBytes = std::uint64_t{1} << 30;

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string public_key;  // base64 of a minisign public-key file; empty: no signature is accepted
  std::vector<std::string> platform_keys;
  std::string current_version;
  std::filesystem::path tree;     // the installed program tree
  std::filesystem::path program;  // the executable inside it
  UpdaterHttp http;
  std::uint64_t max_download_bytes = kMaxUpdateDownloadBytes;
  std::stop_token stop;  // requested: a running check or download ends at once
};

struct Update {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::string download_url;
  std::string signature;
  std::string manifest;  // as received
};

class UpdaterComponent {
 public:
  // "invalid endpoint URLs" unless every endpoint is HTTPS; an unreadable
  // running version fails too.
  static std::expected<UpdaterComponent, std::string> build(UpdaterConfig config);

  // An update, nothing when the release is not newer, or the error.
  std::expected<std::optional<Update>, std::string> check() const;

  // `on_chunk` per received piece (its length, the announced total if any),
  // `on_downloaded` once the archive is complete; then the signature is
  // checked and the archive installed. The archive goes to a private
  // temporary file, never whole into memory; one announced or grown past
  // `max_download_bytes` is refused as it arrives.
  std::expected<void, std::string> download_and_install(
      const Update& update, const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
      const std::function<void()>& on_downloaded) const;

 private:
  UpdaterComponent(UpdaterConfig config, SemVer current) : config_(std::move(config)), current_(std::move(current)) {}

  UpdaterConfig config_;
  SemVer current_;
};

}  // namespace zq::desktop::updater
