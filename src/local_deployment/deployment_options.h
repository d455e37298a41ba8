// Where a deployment keeps its files and how its start-up reaches the world:
// the data directory, the image directory, the database's once-per-process
// guards, the settings step, the executor of its background tasks, whether
// scheduled jobs run and what builds the peer link. The
// application takes them from the environment; tests point them at
// temporary directories. Plain value.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "db/db_service.h"
#include "services/app/config/startup.h"
#include "services/remote/collab/yunxiao_endpoint.h"
#include "services/usage/usage_probe/usage_probe.h"
#include "utils/async/runtime.h"

namespace zq::services::channel {
struct PeerConstructors;
}

namespace zq::local_deployment {

using PrepareSettings =
    std::function<services::config::Config(const std::filesystem::path&, const services::config::StartupServices&)>;

struct DeploymentOptions {
  std::filesystem::path data_dir;
  std::filesystem::path image_dir;
  db::StartupGuards* guards = &db::StartupGuards::process();
  PrepareSettings prepare_settings = services::config::prepare_config_at_startup;
  // Background tasks of the start-up run here; none: where the start-up runs.
  std::optional<utils::Executor> executor;
  // Whether the cron loop runs the scheduled jobs; the handlers are
  // registered either way, for manual runs.
  bool start_cron_loop = true;
  // The Yunxiao open API the work-item sync talks to; not changeable over
  // the API, since it receives the user's token.
  services::collab::YunxiaoEndpoint yunxiao;
  // Where the usage probes and the program scan look: the providers' public
  // origins unless a test points them elsewhere.
  services::usage_probe::UsageProbes usage_probes{};
  // What builds the peer transport and LAN discovery; none: QUIC and mDNS.
  std::shared_ptr<const services::channel::PeerConstructors> peer_constructors;

  // The data directory and the cache's image directory of this user. Throws
  // std::runtime_error when there is no home directory.
  static DeploymentOptions from_environment();
};

}  // namespace zq::local_deployment
