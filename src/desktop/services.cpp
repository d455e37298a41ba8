/*
 * Assembles the state the backend's handlers share, in dependency order: settings first, then the
 * database, then the services built on the pool, the executor or the settings. A failing step ends
 * the build and returns its text, and what was built so far is released by its owners. The
 * settings end up in one SharedConfig that the state, the analytics and the notifications all
 * point to.
 */
#include "desktop/services.h"

#include "db/db_service.h"
#include "desktop/startup_services.h"
#include "services/analytics/analytics.h"
#include "services/analytics/user_id.h"
#include "services/notification/notification_service.h"
#include "services/config/shared_config.h"
#include "services/config/startup.h"
#include "services/file_search/file_search_cache.h"
#include "services/worktree_manager/worktree_manager.h"
#include "utils/assets.h"
#include "utils/version.h"

namespace zq::desktop {

namespace {

// Takes `work` by value so that the coroutine frame owns it; the caller's copy may be gone before
// the work runs.
boost::asio::awaitable<void> run_in_background(std::function<void()> work) { co_await utils::run_blocking(std::move(work)); }

// Row changes reach the change feed through this hook once the event service exists.
std::expected<void, db::DbError> change_hook(db::Connection&) { return {}; }

}  // namespace

std::expected<server::AppState, std::string> build_services(const std::filesystem::path& data_dir,
                                                            const utils::Executor& executor) {
  auto startup = settings_startup_services();
  // Has to be set before prepare_config_at_startup, which receives these hooks and applies a
  // configured workspace directory through them.
  startup.set_workspace_dir_override = services::worktree_manager::WorktreeManager::set_workspace_dir_override;
  auto settings = services::config::prepare_config_at_startup(utils::config_path(), startup);
  if (!settings) return std::unexpected("cannot write the settings file: " + settings.error().to_string());

  db::DbConfig config;
  config.data_dir = data_dir;
  config.app_version = std::string(utils::kAppVersion);
  // Captures the executor by copy, because the callback may be called after the reference
  // parameter is gone.
  config.run_in_background = [executor](std::function<void()> work) {
    utils::spawn(executor, run_in_background(std::move(work)), "database backup");
  };
  auto plain = db::DBService::connect(config);
  if (!plain) return std::unexpected(plain.error().to_string());
  auto hooked = db::DBService::connect_with_hook(config, change_hook);
  if (!hooked) return std::unexpected(hooked.error().to_string());
  // The state takes over the hooked service, so later steps reach the pool through state.db and no
  // longer through `hooked`.
  server::AppState state{std::move(*hooked)};
  auto images = services::image::ImageService::create(state.db.pool(), services::image::ImageService::default_image_dir());
  if (!images) return std::unexpected("cannot create the image directory: " + images.error().to_string());
  state.images = std::make_shared<const services::image::ImageService>(std::move(*images));
  state.file_search = std::make_shared<services::file_search::FileSearchCache>(executor);
  // Moves the settings out of `settings`. Analytics and notifications below copy this pointer, so
  // it must be filled before them.
  state.config = std::make_shared<services::config::SharedConfig>(std::move(*settings));
  state.analytics.settings = state.config;
  state.notifications = std::make_shared<services::notification::NotificationService>(state.config, executor);
  // Without an analytics configuration in the environment the service stays unset, while the user
  // id is still generated.
  if (auto analytics = services::analytics::AnalyticsConfig::from_env())
    state.analytics.service = std::make_shared<services::analytics::AnalyticsService>(std::move(*analytics), executor);
  state.analytics.user_id = services::analytics::generate_user_id();
  return state;
}

}  // namespace zq::desktop
