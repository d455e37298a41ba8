// The installation the set-up screen starts: Node.js from its release
// package (Linux), then npm pointed at the regional mirror, one action after
// the other, reporting as server-sent events into a channel. The task owns
// everything it uses and runs to its end whether or not the reader stays.
#pragma once

#include "services/app/setup/records.h"
#include "services/app/setup/setup_settings.h"
#include "utils/async/bounded_channel.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <string>

namespace zq::services::setup {

inline constexpr std::size_t kProgressCapacity = 32;  // undelivered events a channel holds

// Bounds the Part leaves open.
struct InstallLimits {
  std::chrono::milliseconds download{std::chrono::minutes(15)};
  std::size_t download_bytes = std::size_t{512} << 20;
  std::chrono::milliseconds checksum_list{std::chrono::minutes(1)};
  std::chrono::milliseconds installer{std::chrono::minutes(30)};
};

// Progress is offered without waiting (dropped when there is no room); the
// final "error" or "done" event waits for room unless the reader is gone.
boost::asio::awaitable<void> run_install(SetupSettings settings, ExecutableLookup find, InstallBody body,
                                         utils::BoundedSender<std::string> events, InstallLimits limits = {});

}  // namespace zq::services::setup
