// The two start-up probes, /health and /startup-status, which the desktop
// shell polls before the rest of the backend is ready. Stateless.
#pragma once

#include "server/http/router.h"

#include <boost/describe.hpp>

#include <cstdint>
#include <string>

namespace zq::server::routes::health {

struct StartupStatus {
  std::uint8_t phase = 0;
  std::string phase_key;
  bool ready = false;
};
BOOST_DESCRIBE_STRUCT(StartupStatus, (), (phase, phase_key, ready))

http::Router router();

}  // namespace zq::server::routes::health
