// PUT /api/config: the whole settings record saved, made current, and the
// changes that matter reported: onboarding and analytics milestones, the
// automatic project setup, and the peer-to-peer hot start.
#include <boost/asio/this_coro.hpp>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "deployment/deployment.h"
#include "git/validation.h"
#include "server/http/extract.h"
#include "server/middleware/origin.h"
#include "server/reply.h"
#include "server/routes/config/handlers.h"
#include "server/routes/config/milestones.h"
#include "server/routes/config/secret_tokens.h"
#include "server/routes/handler.h"
#include "services/app/config/config_file.h"
#include "utils/async/runtime.h"
#include "utils/fs/assets.h"

namespace zq::server::routes::config {

using services::config::Config;
using services::config::ConfigError;

namespace {

awaitable<void> run_auto_project_setup(std::shared_ptr<const deployment::Deployment> deployment) {
  auto op = deployment->trigger_auto_project_setup();
  co_await std::move(op);
}

awaitable<void> p2p_hot_start(std::shared_ptr<services::channel::ChannelService> channels, db::Pool db,
                              std::optional<std::string> relay_url, bool mdns_enabled) {
  auto op = channels->start_transport(std::move(relay_url), mdns_enabled, std::move(db), middleware::is_lan_accessible());
  auto started = co_await std::move(op);
  if (!started) {
    spdlog::warn("P2P transport hot-start failed: {}", started.error());
    co_return;
  }
  spdlog::info("P2P transport hot-started after config change");
}

awaitable<void> p2p_stop(std::shared_ptr<services::channel::ChannelService> channels) {
  auto op = channels->stop_transport();
  co_await std::move(op);
}

// Runs inside the request; the project setup and the hot start go on after it.
awaitable<void> handle_config_events(const AppState& state, const Config& previous, const Config& next) {
  for (const auto& [event, properties] : milestone_events(previous, next))
    state.analytics.track_if_analytics_allowed(event, properties);
  auto executor = co_await boost::asio::this_coro::executor;
  if (!previous.disclaimer_acknowledged && next.disclaimer_acknowledged)
    if (auto deployment = state.settings_services->deployment.lock())
      state.background->spawn(executor, run_auto_project_setup(std::move(deployment)), "auto project setup");
  const auto& p2p = next.channels.p2p;
  if (!p2p.enabled && state.channel_service->transport_attached()) {
    spdlog::info("P2P disabled, stopping the transport");
    state.background->spawn(executor, p2p_stop(state.channel_service), "p2p stop");
  }
  if (p2p.enabled && !state.channel_service->transport_attached()) {
    spdlog::info("P2P enabled but transport not active, starting hot-init...");
    state.background->spawn(executor,
                            p2p_hot_start(state.channel_service, state.db.pool(), p2p.relay_url, p2p.mdns_enabled),
                            "p2p hot start");
  }
}

}  // namespace

awaitable<http::Response> update_config(const AppState& state, http::Request& req) {
  auto body = http::json_body<Config>(req);
  if (!body) co_return std::move(body.error());
  const auto path = utils::config_path();
  if (!git::is_valid_branch_prefix(body->git_branch_prefix))
    co_return refused("Invalid git branch prefix. Must be a valid git branch name component without slashes.");

  // Saved and installed under the settings' writer lock: overlapping updates
  // leave the file and the record in memory alike.
  Config next;
  auto op = blocking([&] {
    return state.config->update([&](const Config& previous) -> std::expected<Config, ConfigError> {
      next = keep_stored_secrets(std::move(*body), previous);
      if (auto saved = services::config::save_config_file(next, path); !saved) return std::unexpected(saved.error());
      return next;
    });
  });
  auto previous = co_await std::move(op);
  // A write that failed (a full disk) is a failure of the request, not a refusal of its content.
  if (!previous) co_return ApiError::internal("Failed to save config: " + previous.error().to_string()).into_response();

  co_await handle_config_events(state, *previous, next);
  co_return ok(mask_secrets(std::move(next)));
}

}  // namespace zq::server::routes::config
