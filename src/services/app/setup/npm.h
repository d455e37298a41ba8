// npm's configured registry: read for the environment check, set to the
// regional mirror by the install. Stateless; safe from any task.
#pragma once

#include "services/app/setup/records.h"
#include "services/app/setup/setup_settings.h"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zq::services::setup::npm {

// Never fails: no npm, or an npm that fails, is NOT_APPLICABLE.
boost::asio::awaitable<NpmRegistryStatus> registry_status(ExecutableLookup find, std::string mirror_domain);

// What the registry address npm printed (trimmed) counts as.
NpmRegistryStatus classify_registry(std::string url, std::string_view mirror_domain);

// Runs "npm config set registry <url>", the address as one argument of its
// own.
struct SetRegistryFailure {
  bool started = false;  // the program ran and exited non-zero
  std::string text;      // the system's error, or the program's standard error
};
boost::asio::awaitable<std::expected<void, SetRegistryFailure>> set_registry(std::filesystem::path npm,
                                                                             std::string url);

}  // namespace zq::services::setup::npm
