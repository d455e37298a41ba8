// The first-run environment check: Node.js, git and the network region found
// at once, then npm's registry when Node.js is usable, and the set-up actions
// to offer. Nothing is kept or changed (the executable lookup may refresh
// PATH). Safe from any task.
#pragma once

#include "services/app/setup/records.h"
#include "services/app/setup/setup_settings.h"

#include <boost/asio/awaitable.hpp>

#include <tuple>
#include <vector>

namespace zq::services::setup {

// The three checks, run concurrently.
boost::asio::awaitable<std::tuple<NodeStatus, GitStatus, NetworkRegion>> check_environment(SetupSettings settings,
                                                                                           ExecutableLookup find);

// INSTALL_NODE when Node.js is missing or too old; CONFIGURE_NPM_MIRROR when
// npm uses the public registry and the region is CHINA.
std::vector<SetupAction> required_actions(const NodeStatus& node, const NpmRegistryStatus& npm, NetworkRegion region);

// The whole answer of the check; never fails.
boost::asio::awaitable<EnvironmentCheckResult> environment_check(SetupSettings settings, ExecutableLookup find);

}  // namespace zq::services::setup
