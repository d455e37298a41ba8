// Deployment: the owner of every long-lived service and the shared state each
// request handler receives. The implementation supplies the accessors (its
// constructor builds the services at start-up); the operations below are
// written once on them. Shared by every task; implementations are
// thread-safe, and the settings are read under their own lock only.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "db/db_service.h"
#include "deployment/deployment_error.h"
#include "services/app/analytics/analytics.h"
#include "services/app/config/shared_config.h"
#include "services/attempts/container/container_service.h"
#include "utils/async/log_msg.h"
#include "utils/async/msg_store.h"
#include "utils/async/stream.h"
#include "utils/async/task_group.h"

namespace zq::services::filesystem {
class FilesystemService;
}
namespace zq::services::project {
class ProjectService;
}
namespace zq::services::repo {
class RepoService;
}

namespace zq::deployment {

// The repository search's time limits of the automatic project set-up: the
// product's unless a test widens them.
struct AutoSetupLimits {
  std::chrono::milliseconds soft{2000};
  std::chrono::milliseconds hard{2300};
};

class Deployment {
 public:
  virtual ~Deployment() = default;

  // ---- required: the services it owns ----
  virtual const services::config::SharedConfig& config() const = 0;
  virtual const std::string& user_id() const = 0;
  // Null when analytics was not set up at start-up.
  virtual const services::analytics::AnalyticsService* analytics() const = 0;
  virtual const db::DBService& db() const = 0;
  // The change feed's store.
  virtual std::shared_ptr<utils::MsgStore> events() const = 0;
  virtual const services::filesystem::FilesystemService& filesystem() const = 0;
  virtual const services::project::ProjectService& project() const = 0;
  virtual const services::repo::RepoService& repo() const = 0;
  virtual std::shared_ptr<services::container::ContainerService> container() const = 0;
  // The background tasks of requests and of the operations below; the
  // deployment's end stops them and waits for them.
  virtual utils::TaskGroup& background() const = 0;

  // ---- provided ----
  // The change feed's history, then its live messages.
  utils::TryStream<utils::LogMsg> stream_events() const;
  // Sends only while analytics exists and the settings allow it; never fails.
  void track_if_analytics_allowed(const std::string& event, const nlohmann::ordered_json& properties) const;
  // With no project yet, makes one of each of the first three git
  // repositories found in the usual places; failures only reach the log.
  boost::asio::awaitable<void> trigger_auto_project_setup(AutoSetupLimits limits = {}) const;
};

}  // namespace zq::deployment
