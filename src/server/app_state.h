// What the route families share: the services the backend has built. Cheap
// to copy; copies share the same services. Thread-safe as its members are.
// The deployment of the services that later subsystems add takes its place.
#pragma once

#include "db/db_service.h"
#include "server/analytics_gate.h"

#include <memory>

namespace zq::services::file_search {
class FileSearchCache;
}

namespace zq::server {

struct AppState {
  db::DBService db;
  std::shared_ptr<const services::file_search::FileSearchCache> file_search;  // shared by every search
  AnalyticsGate analytics;
};

}  // namespace zq::server
