// What the route families share: the services the backend has built. Cheap
// to copy; copies share the same services. Thread-safe as its members are.
// The deployment of the services that later subsystems add takes its place.
#pragma once

#include "db/db_service.h"

namespace zq::server {

struct AppState {
  db::DBService db;
};

}  // namespace zq::server
