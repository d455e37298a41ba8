// A release manifest ("latest.json") as the update check reads it, and the
// choice of its download for this machine. Plain values.
#pragma once

#include "desktop/updater/semver.h"

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::desktop::updater {

struct ReleasePlatform {
  std::string url;
  std::string signature;  // base64 text of a minisign signature file
};

struct Release {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, ReleasePlatform> platforms;  // a top-level "url" fills every key asked for
  std::optional<ReleasePlatform> everywhere;

  // The entry of the first key present, or an error naming the keys.
  std::expected<ReleasePlatform, std::string> download_for(const std::vector<std::string>& keys) const;
};

// A JSON object with "version" (or "name"), optional "notes", "pub_date"
// (RFC 3339), "platforms" or "url" with "signature". Other keys are ignored.
std::expected<Release, std::string> parse_release(const std::string& json_text);

// "linux-{arch}-{installer}", then "linux-{arch}".
std::vector<std::string> platform_keys(std::string_view arch, std::string_view installer);
// The running processor's name as the keys use it ("x86_64", "aarch64").
std::string current_arch();

}  // namespace zq::desktop::updater
