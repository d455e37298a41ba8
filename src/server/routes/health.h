// The two start-up probes, /health and /startup-status, which the desktop
// shell polls before the rest of the backend is ready. Stateless.
#pragma once

#include "server/http/router.h"

#include <cstdint>
#include <string>

namespace zq::server::routes::health {

struct StartupStatus {
  std::uint8_t phase = 0;
  std::string phase_key;
  bool ready = false;
};

http::Router router();

}  // namespace zq::server::routes::health
