#include "local_deployment/local_deployment.h"

#include <boost/asio/this_coro.hpp>
#include <spdlog/spdlog.h>

#include "local_deployment/interrupted_work.h"
#include "local_deployment/legacy_import.h"
#include "local_deployment/startup_services.h"
#include "server/middleware/origin.h"
#include "services/app/analytics/user_id.h"
#include "services/assistant/ai_agent/ai_agent_cron_handler.h"
#include "services/assistant/execution_plans/plan_scheduler.h"
#include "services/attempts/container/conversation_side_effects.h"
#include "services/attempts/pr_monitor/pr_monitor.h"
#include "services/attempts/task_scheduler/task_scheduler.h"
#include "services/attempts/task_scheduler/workstations.h"
#include "services/attempts/worktree_manager/worktree_manager.h"
#include "services/files/file_search/file_search_cache.h"
#include "services/knowledge/hot_zones/hot_zone_tracker.h"
#include "services/planning/cron/cron_service.h"
#include "services/remote/auth/login_status.h"
#include "services/remote/signal_scanner/signal_scanner.h"
#include "services/usage/model_router/quota_model_router.h"
#include "services/usage/token_usage/keyword_scenario_detector.h"
#include "services/usage/token_usage/policy_token_budget.h"
#include "services/usage/token_usage/stored_token_usage.h"
#include "services/usage/usage_probe_cron/usage_probe_handler.h"
#include "utils/fs/assets.h"
#include "utils/process/env.h"
#include "utils/text/redact.h"
#include "utils/text/text.h"
#include "utils/values/version.h"

namespace zq::local_deployment {

namespace fs = std::filesystem;
using boost::asio::awaitable;
using deployment::DeploymentError;

namespace {

constexpr std::chrono::seconds kPrMonitorInterval{60};

awaitable<void> run_in_background(std::function<void()> work) { co_await utils::run_blocking(std::move(work)); }

// The legacy import, then the hook pool, the change hook and the main pool
// (which takes the backup and migrates). Blocks.
std::expected<db::DBService, db::DbError> open_database(const DeploymentOptions& options,
                                                        std::shared_ptr<utils::MsgStore> events,
                                                        std::shared_ptr<services::events::EntryCounter> entry_count,
                                                        const utils::Executor& executor,
                                                        std::shared_ptr<utils::TaskGroup> tasks) {
  db::DbConfig config;
  config.data_dir = options.data_dir;
  config.app_version = std::string(utils::kAppVersion);
  config.legacy_import = [dir = options.data_dir] { migrate_from_legacy_paths_if_needed(dir); };
  config.run_in_background = [executor, tasks](std::function<void()> work) {
    tasks->spawn(executor, run_in_background(std::move(work)), "database backup");
  };
  config.guards = options.guards;
  auto hook_db = db::DBService::connect(config);
  if (!hook_db) return std::unexpected(hook_db.error());
  auto hook = services::events::EventService::create_hook(executor, std::move(events), std::move(entry_count),
                                                         std::move(*hook_db), std::move(tasks));
  return db::DBService::connect_with_hook(config, std::move(hook));
}

awaitable<void> cleanup_orphaned_images(std::shared_ptr<const services::image::ImageService> images) {
  spdlog::info("Starting orphaned image cleanup...");
  auto deleting = utils::run_blocking([&images] { return images->delete_orphaned_images(); });
  auto deleted = co_await std::move(deleting);
  if (!deleted) spdlog::error("Failed to clean up orphaned images: {}", deleted.error().to_string());
}

std::shared_ptr<services::remote_client::RemoteClient> remote_client_from_env(const services::auth::AuthContext& auth) {
  auto base = utils::env::get("ZQ_SHARED_API_BASE");
  if (!base || !utils::is_valid_utf8(*base)) {
    spdlog::info("ZQ_SHARED_API_BASE not set; remote features disabled");
    return nullptr;
  }
  auto client = services::remote_client::create_remote_client(*base, auth);
  if (!client) {
    spdlog::error("failed to create remote client e={}", client.error().message());
    return nullptr;
  }
  spdlog::info("Remote client initialized with URL: {}", utils::strip_url_userinfo(*base));
  return std::move(*client);
}

}  // namespace

DeploymentOptions DeploymentOptions::from_environment() {
  DeploymentOptions options;
  options.data_dir = utils::asset_dir();
  options.image_dir = services::image::ImageService::default_image_dir();
  return options;
}

awaitable<std::expected<std::shared_ptr<LocalDeployment>, DeploymentError>> LocalDeployment::create(
    DeploymentOptions options) {
  const utils::Executor executor = options.executor ? *options.executor : co_await boost::asio::this_coro::executor;
  std::shared_ptr<LocalDeployment> d(new LocalDeployment());

  // Settings: read, upgraded, stamped and written back when that changed them.
  auto startup = settings_startup_services();
  startup.set_workspace_dir_override = services::worktree_manager::WorktreeManager::set_workspace_dir_override;
  auto preparing = utils::run_blocking(
      [&options, &startup] { return options.prepare_settings(options.data_dir / "config.json", startup); });
  auto settings = co_await std::move(preparing);
  d->config_ = std::make_shared<services::config::SharedConfig>(std::move(settings));
  d->user_id_ = services::analytics::generate_user_id();
  if (auto analytics = services::analytics::AnalyticsConfig::from_env())
    d->analytics_ = std::make_shared<const services::analytics::AnalyticsService>(std::move(*analytics), executor);
  auto msg_stores = std::make_shared<services::container::MsgStores>();
  auto events = utils::MsgStore::create();
  auto entry_count = std::make_shared<services::events::EntryCounter>(0);

  auto opening = utils::run_blocking([&options, &events, &entry_count, &executor, &d] {
    return open_database(options, events, entry_count, executor, d->tasks_);
  });
  auto database = co_await std::move(opening);
  if (!database) co_return std::unexpected(DeploymentError(database.error()));
  d->db_.emplace(std::move(*database));
  // Before any loop of this process starts: what is "running" now is the last process's.
  auto closing = utils::run_blocking([&d] { close_interrupted_work(d->db_->pool()); });
  co_await std::move(closing);
  d->ai_log_writer_ = services::ai_log_writer::BufferedAiLogWriter::create(d->db_->pool(), executor);

  auto creating = utils::run_blocking([&options, &d] {
    return services::image::ImageService::create(d->db_->pool(), options.image_dir);
  });
  auto images = co_await std::move(creating);
  if (!images) co_return std::unexpected(DeploymentError(images.error()));
  d->image_service_ = std::make_shared<const services::image::ImageService>(std::move(*images));
  d->tasks_->spawn(executor, cleanup_orphaned_images(d->image_service_), "orphaned image cleanup");

  d->approvals_ = std::make_shared<services::approvals::Approvals>(msg_stores);
  d->queued_message_service_ = services::queued_message::QueuedMessageService::create();

  auto credentials = std::make_shared<services::auth::OAuthCredentials>(options.data_dir / "credentials.json");
  auto loading = utils::run_blocking([&credentials] { credentials->load_from_file(); });
  co_await std::move(loading);
  d->auth_context_.emplace(credentials, std::make_shared<services::auth::ProfileCache>());
  d->remote_client_ = remote_client_from_env(*d->auth_context_);
  d->oauth_handoffs_ = std::make_shared<services::auth::OAuthHandoffs>();

  std::optional<services::analytics::AnalyticsContext> analytics_context;
  if (d->analytics_) analytics_context.emplace(services::analytics::AnalyticsContext{d->user_id_, *d->analytics_});
  d->notification_service_ = std::make_shared<services::notification::NotificationService>(d->config_, executor);
  auto hot_zones = std::make_shared<services::hot_zones::HotZoneTracker>();
  d->hook_emitter_ = services::hook_emitter::LocalApiHookEmitter::create(executor);
  services::container::ContainerHooks hooks(std::make_shared<services::container::ConversationSideEffects>(
      d->db_->pool(), services::container::ConversationSideEffectsServices{
                          std::make_shared<services::token_usage::StoredTokenUsage>(), hot_zones, d->ai_log_writer_,
                          d->hook_emitter_}));
  hooks.ai_log_writer = d->ai_log_writer_;
  hooks.hook_emitter = d->hook_emitter_;
  hooks.routing = std::make_shared<const services::container::AttemptRouting>(services::container::AttemptRoutingServices{
      std::make_shared<services::model_router::QuotaModelRouter>(std::make_shared<services::model_router::StoredQuotas>()),
      std::make_shared<const services::token_usage::KeywordScenarioDetector>(),
      std::make_shared<const services::token_usage::PolicyTokenBudget>(), hot_zones});
  hooks.notifier = d->notification_service_;
  d->container_ = LocalContainerService::build(
      LocalContainerService::Inputs{.db = *d->db_,
                                    .msg_stores = msg_stores,
                                    .config = d->config_,
                                    .image_service = d->image_service_,
                                    .analytics = analytics_context,
                                    .approvals = d->approvals_,
                                    .queued_message_service = d->queued_message_service_,
                                    .remote_client = d->remote_client_,
                                    .notifications = d->notification_service_,
                                    .hooks = std::move(hooks)},
      executor);
  d->events_ = std::make_shared<const services::events::EventService>(events, *d->db_, entry_count);
  d->file_search_cache_ = std::make_shared<services::file_search::FileSearchCache>(executor);
  d->pty_ = std::make_shared<services::pty::PtyService>();
  d->channel_service_ = std::make_shared<services::channel::ChannelService>(d->container_, d->tasks_,
                                                                          options.peer_constructors, executor);

  // Peer-to-peer only when switched on; the settings lock is let go before the transport starts.
  auto p2p = d->config_->read([](const services::config::Config& c) -> std::optional<std::pair<std::optional<std::string>, bool>> {
    if (!c.channels.p2p.enabled) return std::nullopt;
    return std::pair{c.channels.p2p.relay_url, c.channels.p2p.mdns_enabled};
  });
  if (p2p) {
    auto starting = d->init_p2p_transport(p2p->first, p2p->second);
    auto started = co_await std::move(starting);
    if (!started) spdlog::warn("P2P transport init failed \u2014 continuing without P2P e={}", started.error());
    else spdlog::info("P2P transport initialised");
  }

  d->pr_monitor_ = services::pr_monitor::PrMonitorService::spawn(d->container_, *d->db_, analytics_context,
                                                                 d->remote_client_, kPrMonitorInterval, executor);

  d->yunxiao_ = options.yunxiao;
  d->cron_service_ = services::cron::CronService::create(*d->db_, executor);
  // One dispatcher of assistant runs, for their schedules and the plans' nodes.
  d->ai_agent_dispatcher_ = services::ai_agent::AiAgentDispatcher::create(d->db_->pool(), options.data_dir, executor);
  d->cron_service_->register_handler("ai_agent",
                                     std::make_shared<services::ai_agent::AiAgentCronHandler>(d->ai_agent_dispatcher_));
  d->cron_service_->register_handler("plan_scheduler", std::make_shared<services::execution_plans::PlanSchedulerHandler>(
                                                           d->db_->pool(), d->ai_agent_dispatcher_));
  d->cron_service_->register_handler(
      "signal_scanner", std::make_shared<services::signal_scanner::SignalScannerHandler>(d->db_->pool()));
  d->cron_service_->register_handler(
      "usage_probe", std::make_shared<services::usage_probe_cron::UsageProbeHandler>(options.usage_probes));
  d->usage_probes_ = std::make_shared<const services::usage_probe::UsageProbes>(options.usage_probes);
  auto measuring = utils::run_blocking([] { return services::task_scheduler::calculate_max_workstations(); });
  const std::uint32_t max_workstations = co_await std::move(measuring);
  d->cron_service_->register_handler("task_scheduler", std::make_shared<services::task_scheduler::TaskSchedulerHandler>(
                                                           d->container_, max_workstations, d->tasks_, executor));
  if (options.start_cron_loop) d->cron_loop_ = d->cron_service_->start();
  co_return d;
}

awaitable<remote_records::LoginStatus> LocalDeployment::get_login_status() const {
  return services::auth::get_login_status(*auth_context_, remote_client_);
}

awaitable<std::expected<void, std::string>> LocalDeployment::init_p2p_transport(std::optional<std::string> relay_url,
                                                                                bool mdns_enabled) const {
  return channel_service_->start_transport(std::move(relay_url), mdns_enabled, db_->pool(),
                                           server::middleware::is_lan_accessible());
}

awaitable<void> LocalDeployment::shutdown(std::chrono::milliseconds limit) {
  // Each stop blocks until its loop has ended.
  auto stopping_monitor = utils::run_blocking([this] { pr_monitor_.stop(); });
  co_await std::move(stopping_monitor);
  auto stopping_cron = utils::run_blocking([this] { cron_loop_.stop(); });
  co_await std::move(stopping_cron);
  // No peer's request starts work on the board from here on.
  auto unlinking = channel_service_->shutdown(limit);
  co_await std::move(unlinking);
  // Requests' background tasks may be starting runs, and a start stopped
  // half-way could leave a child nobody watches: no new run starts, those
  // tasks are given their time, then the runs end, then what is left stops.
  container_->close();
  auto finishing = tasks_->wait(limit);
  co_await std::move(finishing);
  auto ending = container_->shutdown(limit);
  co_await std::move(ending);
  auto dispatching = ai_agent_dispatcher_->shutdown(limit);
  co_await std::move(dispatching);
  // After the runs, whose ends it records.
  auto writing = ai_log_writer_->shutdown(limit);
  co_await std::move(writing);
  auto emitting = hook_emitter_->shutdown(limit);
  co_await std::move(emitting);
  tasks_->stop();
  auto stopping = tasks_->wait(limit);
  if (!co_await std::move(stopping))
    spdlog::error("{} background tasks of the deployment still running {} ms after their stop", tasks_->size(),
                  limit.count());
  // The services' own tasks, once nothing that starts them runs: the
  // approvals' time-out watchers, desktop notifications, the file index
  // builder, and last the analytics events everything above may send.
  auto approving = approvals_->shutdown(limit);
  co_await std::move(approving);
  auto notifying = notification_service_->shutdown(limit);
  co_await std::move(notifying);
  auto indexing = file_search_cache_->shutdown(limit);
  co_await std::move(indexing);
  if (analytics_) {
    auto tracking = analytics_->shutdown(limit);
    co_await std::move(tracking);
  }
}

server::AppState LocalDeployment::app_state() const {
  server::AppState state(*db_, container_);
  state.background = tasks_;
  state.images = image_service_;
  state.config = config_;
  state.analytics.settings = config_;
  state.analytics.service = analytics_;
  state.analytics.user_id = user_id_;
  state.file_search = file_search_cache_;
  state.auth = *auth_context_;
  state.remote_client = remote_client_;
  state.yunxiao = yunxiao_;
  state.oauth_handoffs = oauth_handoffs_;
  state.channel_service = channel_service_;
  state.notifications = notification_service_;
  state.settings_services = std::make_shared<const server::routes::config::RouteServices>(
      server::routes::config::RouteServices{.deployment = weak_from_this()});
  state.events = events_;
  state.queued_messages = queued_message_service_;
  state.approvals = approvals_;
  state.pty = pty_;
  state.cron = cron_service_;
  state.agent_dispatch = ai_agent_dispatcher_;
  state.usage_probes = usage_probes_;
  state.recurrence = container_->hooks().recurrence;  // one instance for the routes and the container
  state.assistant_bootstrap = container_->assistant_bootstrap();  // likewise, for its lock
  return state;
}

}  // namespace zq::local_deployment
