// What the route families share: the services the backend has built. Cheap
// to copy; copies share the same services. Thread-safe as its members are.
// The deployment of the services that later subsystems add takes its place.
#pragma once

#include "db/db_service.h"
#include "server/analytics.h"
#include "server/routes/config/route_services.h"
#include "services/app/notification/notifier.h"
#include "services/app/setup/setup_settings.h"
#include "services/assistant/ai_agent/zelqo_bootstrap.h"
#include "services/attempts/container/container_service.h"
#include "services/attempts/queued_message/queued_message_service.h"
#include "services/files/image/image_service.h"
#include "services/live/events/event_service.h"
#include "services/peers/channel/channel_service.h"
#include "services/planning/recurrence/recurrence.h"
#include "services/remote/auth/auth_context.h"
#include "services/remote/collab/yunxiao_endpoint.h"
#include "services/remote/migration/migration_slot.h"
#include "services/remote/remote_client/remote_client.h"
#include "services/skills/marketplace/marketplace_options.h"
#include "services/skills/mcp_discovery/mcp_registry_endpoint.h"
#include "services/skills/skills/brand_icon.h"
#include "services/skills/skills/skill_host.h"
#include "services/usage/usage_probe/usage_probe.h"
#include "utils/async/task_group.h"
#include "utils/diagnostics/crash_report.h"
#include "utils/net/local_ips.h"
#include "utils/process/shell.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zq::services::file_search {
class FileSearchCache;
}
namespace zq::services::approvals {
class Approvals;
}
namespace zq::services::pty {
class PtyService;
}
namespace zq::services::ai_agent {
class AgentDispatch;
}
namespace zq::services::cron {
class CronService;
}
namespace zq::services::auth {
class OAuthHandoffs;
}
namespace zq::services::marketplace {
class RegistryManager;
}

namespace zq::server {

// The periods of the live connections; tests shorten them.
struct LiveTimings {
  std::chrono::milliseconds ws_heartbeat{10'000};   // Ping after this long without a frame
  std::chrono::milliseconds workspace_ws_heartbeat{15'000};  // the same, for the workspace list and diff sockets
  std::chrono::milliseconds sse_keep_alive{15'000};  // ":" comment after this long without an event
};

// Files a crash report, blocking on the code host; the error is a text to log.
using CrashReporter = std::function<std::expected<void, std::string>(const utils::CrashReport&)>;

struct AppState {
  // The container host has no stand-in: every state names the one it serves.
  AppState(db::DBService database, std::shared_ptr<services::container::ContainerService> host)
      : db(std::move(database)),
        containers(std::move(host)),
        events(std::make_shared<const services::events::EventService>(
            utils::MsgStore::create(), db, std::make_shared<services::events::EntryCounter>(0))) {}

  db::DBService db;
  std::shared_ptr<services::container::ContainerService> containers;
  // The background tasks of requests: the deployment's, which it stops and
  // awaits as it ends (a group of its own when no deployment built the state).
  std::shared_ptr<utils::TaskGroup> background = std::make_shared<utils::TaskGroup>();
  // The change feed; the deployment's own (the default, a store nothing feeds).
  std::shared_ptr<const services::events::EventService> events;
  LiveTimings live;
  std::shared_ptr<const services::image::ImageService> images;
  Analytics analytics;
  std::shared_ptr<const services::file_search::FileSearchCache> file_search;  // shared by every search
  std::shared_ptr<services::skills::SkillHostHandle> skill_host = std::make_shared<services::skills::SkillHostHandle>();
  // How long vector readiness waits for its embedding probe; tests shorten it.
  std::chrono::milliseconds embedding_probe_limit{20'000};
  std::shared_ptr<services::recurrence::Recurrence> recurrence = std::make_shared<services::recurrence::TaskRecurrence>();
  // The butler's records found or made; the deployment's, shared with the butler task's start.
  std::shared_ptr<services::ai_agent::AssistantBootstrap> assistant_bootstrap =
      std::make_shared<services::ai_agent::ZelqoBootstrap>();
  // The shared API's sign-in; set by the deployment.
  std::optional<services::auth::AuthContext> auth;
  std::shared_ptr<services::remote_client::RemoteClient> remote_client;  // null: not configured
  // The one migration run at a time; shared by every copy of the state.
  std::shared_ptr<services::migration::MigrationSlot> migration_slot =
      std::make_shared<services::migration::MigrationSlot>();
  // Where the work-item sync reaches the Yunxiao open API; the deployment's setting.
  services::collab::YunxiaoEndpoint yunxiao;
  // The sign-ins waiting for their browser callback; the deployment's.
  std::shared_ptr<services::auth::OAuthHandoffs> oauth_handoffs;
  // Where the MCP registry sync goes by default; tests point it at a loopback server.
  services::mcp_discovery::McpRegistryEndpoint mcp_registry;
  // Where the icons of skills that name a brand come from; tests point it at a loopback server.
  services::skills::BrandIconEndpoint brand_icons;
  // Where the skill marketplace fetches from and its limits; tests point it at loopback servers.
  services::marketplace::MarketplaceOptions marketplace;
  // The outside skill registries, built at start-up; null: none is searched.
  std::shared_ptr<const services::marketplace::RegistryManager> registry_manager;
  // The peer link; without the deployment's, empty slots (peer-to-peer off).
  std::shared_ptr<services::channel::ChannelService> channel_service =
      std::make_shared<services::channel::ChannelService>(containers, background);
  // The settings record; the same one `analytics` reads.
  std::shared_ptr<services::config::SharedConfig> config =
      std::make_shared<services::config::SharedConfig>(services::config::Config::defaults());
  // Sounds and desktop notifications; null until start-up builds it.
  std::shared_ptr<services::notification::Notifier> notifications;
  // The tool approvals of the running agents; null: none can be answered.
  std::shared_ptr<services::approvals::Approvals> approvals;
  // The terminals' shells; null: no terminal can open.
  std::shared_ptr<const services::pty::PtyService> pty;
  // The scheduled jobs' service, for wake-ups and manual runs; null: no
  // handler is registered and nothing wakes.
  std::shared_ptr<services::cron::CronService> cron;
  // What starts an assistant's run, as its schedule does; null: a manual run
  // is recorded failed.
  std::shared_ptr<services::ai_agent::AgentDispatch> agent_dispatch;
  // Where the usage probes and the program scan look; the deployment's settings.
  std::shared_ptr<const services::usage_probe::UsageProbes> usage_probes =
      std::make_shared<const services::usage_probe::UsageProbes>();
  // The sessions' queued follow-ups; the deployment's own.
  std::shared_ptr<services::queued_message::QueuedMessageService> queued_messages =
      services::queued_message::QueuedMessageService::create();
  std::shared_ptr<const routes::config::RouteServices> settings_services =
      std::make_shared<const routes::config::RouteServices>();
  // The process-wide reporter, whose hourly limit the fatal-error hook shares.
  CrashReporter report_crash = utils::report_to_github;
  // Where the set-up screen probes and installs, and how it finds programs.
  services::setup::SetupSettings setup = services::setup::SetupSettings::from_build();
  services::setup::ExecutableLookup find_executable = utils::resolve_executable_path;
  // How the network routes find the machine's addresses.
  utils::AddressProbe address_probe = utils::AddressProbe::system();
};

}  // namespace zq::server
