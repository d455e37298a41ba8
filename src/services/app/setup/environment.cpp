/*
 * Combines the separate probes into one answer and derives from it the actions to offer.
 * environment_check awaits check_environment first, because npm is asked only once Node.js is
 * known to be usable; required_actions then judges the collected statuses without any I/O.
 */
#include "services/app/setup/environment.h"

#include "services/app/setup/git.h"
#include "services/app/setup/network.h"
#include "services/app/setup/node.h"
#include "services/app/setup/npm.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

namespace zq::services::setup {

using boost::asio::awaitable;
using namespace boost::asio::experimental::awaitable_operators;

awaitable<std::tuple<NodeStatus, GitStatus, NetworkRegion>> check_environment(SetupSettings settings,
                                                                              ExecutableLookup find) {
  // Operand order fixes the tuple order: node, git, region. Nothing starts until the combined
  // awaitable is awaited.
  auto all = node::check(find) && git::check(find) && network::detect_region(settings);
  co_return co_await std::move(all);
}

std::vector<SetupAction> required_actions(const NodeStatus& node, const NpmRegistryStatus& npm, NetworkRegion region) {
  std::vector<SetupAction> out;
  if (!std::holds_alternative<node_status::Found>(node)) out.push_back(SetupAction::INSTALL_NODE);
  // UNKNOWN never leads to a mirror action. In environment_check npm stays NotApplicable unless
  // Node.js was found, so its answer holds at most one of the two actions.
  if (std::holds_alternative<npm_registry_status::Official>(npm) && region == NetworkRegion::CHINA)
    out.push_back(SetupAction::CONFIGURE_NPM_MIRROR);
  return out;
}

awaitable<EnvironmentCheckResult> environment_check(SetupSettings settings, ExecutableLookup find) {
  auto checks = check_environment(settings, find);
  auto [node, git, region] = co_await std::move(checks);
  NpmRegistryStatus npm = npm_registry_status::NotApplicable{};
  if (std::holds_alternative<node_status::Found>(node)) {
    auto op = npm::registry_status(find, settings.npm_mirror_domain);
    npm = co_await std::move(op);
  }
  // Has to be worked out before the next line moves node and npm away.
  auto actions = required_actions(node, npm, region);
  co_return EnvironmentCheckResult{std::move(node), std::move(git), std::move(npm), region, std::move(actions)};
}

}  // namespace zq::services::setup
