/*
 * Answers both probes without the shared state: neither handler takes an AppState or awaits
 * anything, and the status one reads the phase once so that its number, key and ready flag agree.
 */
#include "server/routes/health.h"

#include "server/reply.h"
#include "server/startup_phase.h"

namespace zq::server::routes::health {

namespace {

boost::asio::awaitable<http::Response> health_check(http::Request&) { co_return ok(std::string("OK")); }

boost::asio::awaitable<http::Response> startup_status(http::Request&) {
  const auto phase = startup_phase();
  // Ready starts at phase 5; phase 4 still answers false.
  co_return ok(StartupStatus{phase, std::string(phase_key(phase)), phase > 4});
}

}  // namespace

http::Router router() {
  http::Router r;
  r.get("/health", health_check).get("/startup-status", startup_status);
  return r;
}

}  // namespace zq::server::routes::health
