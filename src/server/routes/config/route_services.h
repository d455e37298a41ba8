// What the settings routes reach beyond the route state's services: the
// deployment whose automatic project setup the first acknowledged disclaimer
// starts, how long GET /api/info waits for the sign-in state, and the
// machine probe. Tests set their own limit and probe. Immutable once the
// router is built; the probe must be thread-safe.
#pragma once

#include <chrono>
#include <memory>

#include "server/routes/config/environment.h"

namespace zq::deployment {
class Deployment;
}

namespace zq::server::routes::config {

struct RouteServices {
  // Empty or gone: no project setup.
  std::weak_ptr<const deployment::Deployment> deployment;
  std::chrono::milliseconds login_status_limit = std::chrono::seconds(2);
  OsProbe os_probe = [] { return probe_os(); };
};

}  // namespace zq::server::routes::config
