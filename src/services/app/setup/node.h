// Whether a recent enough Node.js is installed, and where its release
// packages are downloaded from. Stateless; safe from any task.
#pragma once

#include "services/app/setup/records.h"
#include "services/app/setup/setup_settings.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

namespace zq::services::setup::node {

inline constexpr std::uint32_t kMinimumMajor = 18;
inline constexpr std::string_view kVersion = "v22.12.0";  // the release the install brings

// Never fails: a missing program, one that cannot start or fails is NOT_FOUND.
boost::asio::awaitable<NodeStatus> check(ExecutableLookup find);

// FOUND when the major version of `version` (leading "v"s dropped) reads as
// a number of at least 18, else VERSION_TOO_OLD.
NodeStatus status_from_version(std::string version, std::string path);

// The package's file name for the operating-system word ("darwin", "win",
// "linux" or any other, which means Linux) and processor word ("arm64", "x64").
std::string package_file_name(std::string_view os, std::string_view arch);

// The package's address: the regional mirror for CHINA, else the official
// distribution.
std::string node_download_url(const SetupSettings& settings, std::string_view os, NetworkRegion region,
                              std::string_view arch);

// The release directory the package and its checksum list lie in.
std::string release_base(const SetupSettings& settings, NetworkRegion region);

// The processor word of this build in the distribution's naming.
std::string_view host_arch();

}  // namespace zq::services::setup::node
