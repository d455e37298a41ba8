// LocalDeployment: the application state of the backend, built once per
// process by `create` (the start-up), owning every long-lived service; each
// request handler receives the services through `app_state()`. Members are in
// start-up order below and are shared handles, so copies handed to services
// and tasks share them. Immutable after `create`; thread-safe as its members
// are. Everything it starts in the background is its own: `shutdown` ends it
// all before the deployment, and the runtime its tasks run on, may go.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "db/db_service.h"
#include "deployment/deployment.h"
#include "deployment/deployment_error.h"
#include "local_deployment/deployment_options.h"
#include "local_deployment/local_container_service.h"
#include "remote_records/profile.h"
#include "server/app_state.h"
#include "services/app/notification/notification_service.h"
#include "services/app/project/project_service.h"
#include "services/app/repo/repo_service.h"
#include "services/assistant/ai_agent/ai_agent_dispatcher.h"
#include "services/assistant/ai_log_writer/buffered_ai_log_writer.h"
#include "services/attempts/pr_monitor/pr_monitor_handle.h"
#include "services/files/filesystem/filesystem_service.h"
#include "services/live/events/event_service.h"
#include "services/live/pty/pty_service.h"
#include "services/peers/channel/channel_service.h"
#include "services/planning/cron/cron_loop_handle.h"
#include "services/remote/auth/auth_context.h"
#include "services/remote/auth/oauth_handoffs.h"
#include "services/remote/remote_client/remote_client.h"
#include "services/skills/hook_emitter/local_api_hook_emitter.h"
#include "utils/async/task_group.h"

namespace zq::services::file_search {
class FileSearchCache;
}
namespace zq::services::cron {
class CronService;
}

namespace zq::local_deployment {

class LocalDeployment final : public deployment::Deployment, public std::enable_shared_from_this<LocalDeployment> {
 public:
  // The start-up, step by step in its fixed order. Fails only when the
  // settings cannot be written, the database cannot be opened or migrated, or
  // the image directory cannot be made; everything else is logged.
  static boost::asio::awaitable<std::expected<std::shared_ptr<LocalDeployment>, deployment::DeploymentError>> create(
      DeploymentOptions options);

  // ---- the deployment's services ----
  const services::config::SharedConfig& config() const override { return *config_; }
  const std::string& user_id() const override { return user_id_; }
  const services::analytics::AnalyticsService* analytics() const override { return analytics_.get(); }
  const db::DBService& db() const override { return *db_; }
  std::shared_ptr<utils::MsgStore> events() const override { return events_->msg_store(); }
  const services::filesystem::FilesystemService& filesystem() const override { return filesystem_; }
  const services::project::ProjectService& project() const override { return project_; }
  const services::repo::RepoService& repo() const override { return repo_; }
  std::shared_ptr<services::container::ContainerService> container() const override { return container_; }
  utils::TaskGroup& background() const override { return *tasks_; }

  const std::shared_ptr<services::config::SharedConfig>& shared_config() const { return config_; }
  const std::shared_ptr<LocalContainerService>& local_container() const { return container_; }
  const std::shared_ptr<const services::image::ImageService>& image_service() const { return image_service_; }
  const services::events::EventService& event_service() const { return *events_; }
  const services::auth::AuthContext& auth_context() const { return *auth_context_; }
  // Null: the shared API is not configured (users report "Remote client not configured").
  const std::shared_ptr<services::remote_client::RemoteClient>& remote_client() const { return remote_client_; }
  const std::shared_ptr<services::auth::OAuthHandoffs>& oauth_handoffs() const { return oauth_handoffs_; }
  const std::shared_ptr<services::channel::ChannelService>& channel_service() const { return channel_service_; }
  const std::shared_ptr<services::cron::CronService>& cron_service() const { return cron_service_; }
  // The assistants' runs, which the shutdown's process stop ends too.
  const std::shared_ptr<services::ai_agent::AiAgentDispatcher>& ai_agent_dispatcher() const {
    return ai_agent_dispatcher_;
  }
  const std::shared_ptr<services::pty::PtyService>& pty() const { return pty_; }
  const std::shared_ptr<services::ai_log_writer::BufferedAiLogWriter>& ai_log_writer() const { return ai_log_writer_; }
  const std::shared_ptr<services::hook_emitter::LocalApiHookEmitter>& hook_emitter() const { return hook_emitter_; }
  const std::shared_ptr<services::notification::NotificationService>& notification_service() const {
    return notification_service_;
  }

  boost::asio::awaitable<remote_records::LoginStatus> get_login_status() const;

  // Starts the peer-to-peer transport on the channel service.
  boost::asio::awaitable<std::expected<void, std::string>> init_p2p_transport(std::optional<std::string> relay_url,
                                                                              bool mdns_enabled) const;

  // What the router's handlers share, taken from the members.
  server::AppState app_state() const;

  // Ends everything the deployment started: the pull-request monitor, the
  // cron loop, the peer link's transports, discoveries and listeners, every
  // running process and its run's tasks, the assistants' running agents, the
  // clean-up loop, the interaction log's writer (after writing what it holds),
  // the hook emitter's flushes, the start-up's background work, the
  // background tasks of requests and the change feed's jobs, the approvals'
  // time-out watchers, desktop notifications, the file index builder and
  // analytics events, each stopped and awaited within `limit`. Not to be
  // called twice at once.
  boost::asio::awaitable<void> shutdown(std::chrono::milliseconds limit);

 private:
  LocalDeployment() = default;

  std::shared_ptr<services::config::SharedConfig> config_;
  std::string user_id_;
  services::collab::YunxiaoEndpoint yunxiao_;
  std::optional<db::DBService> db_;
  std::shared_ptr<services::ai_log_writer::BufferedAiLogWriter> ai_log_writer_;
  std::shared_ptr<services::hook_emitter::LocalApiHookEmitter> hook_emitter_;
  std::shared_ptr<const services::analytics::AnalyticsService> analytics_;  // null: no destination configured
  std::shared_ptr<services::notification::NotificationService> notification_service_;
  std::shared_ptr<LocalContainerService> container_;
  std::shared_ptr<const services::image::ImageService> image_service_;
  std::shared_ptr<const services::events::EventService> events_;
  std::shared_ptr<services::file_search::FileSearchCache> file_search_cache_;
  std::shared_ptr<services::approvals::Approvals> approvals_;
  std::shared_ptr<services::queued_message::QueuedMessageService> queued_message_service_;
  std::shared_ptr<services::remote_client::RemoteClient> remote_client_;
  std::shared_ptr<const services::usage_probe::UsageProbes> usage_probes_;
  std::optional<services::auth::AuthContext> auth_context_;
  std::shared_ptr<services::auth::OAuthHandoffs> oauth_handoffs_;
  std::shared_ptr<services::pty::PtyService> pty_;
  std::shared_ptr<services::channel::ChannelService> channel_service_;
  std::shared_ptr<services::cron::CronService> cron_service_;
  std::shared_ptr<services::ai_agent::AiAgentDispatcher> ai_agent_dispatcher_;
  // The start-up's background work (backup, image clean-up), the background
  // tasks of requests and the change feed's jobs.
  std::shared_ptr<utils::TaskGroup> tasks_ = std::make_shared<utils::TaskGroup>();

  // Services without state, for the deployment's own operations.
  services::filesystem::FilesystemService filesystem_;
  services::project::ProjectService project_;
  services::repo::RepoService repo_;

  // Last, so destroyed first: the loops end before the services they use go.
  services::pr_monitor::PrMonitorHandle pr_monitor_;
  services::cron::CronLoopHandle cron_loop_;  // empty when the loop was not started
};

}  // namespace zq::local_deployment
