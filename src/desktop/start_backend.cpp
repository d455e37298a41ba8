/*
 * Prepares the process environment and launches the backend on a detached thread, so the caller
 * has the port while the server is still running. The port is chosen and the environment exported
 * on the calling thread first, because the server thread relies on both.
 */
#include "desktop/start_backend.h"

#include "desktop/backend_env.h"
#include "desktop/backend_server.h"
#include "desktop/env_restore.h"
#include "server/startup_phase.h"
#include "utils/fs/assets.h"

#include <spdlog/spdlog.h>

#include <stdexcept>
#include <thread>

namespace zq::desktop {

void restore_environment_before_window() {
  // The names exported for the backend are what the server and its children
  // must see, whatever the login shell exports.
  restore_login_environment({.shell = std::nullopt,
                             .limit = std::chrono::seconds(3),
                             .keep = {"ZQ_DATA_DIR", "PORT", "HOST", "ZQ_FRONTEND_DIR", "ZELQO_ALLOWED_ORIGINS",
                                      "ZQ_SHARED_API_BASE"},
                             .detect_proxy = true});
}

std::uint16_t start_backend_nonblocking(std::function<void(int status)> on_stopped) {
  auto address = choose_backend_address(false);
  if (!address) throw std::runtime_error(address.error());
  server::set_startup_phase(0);
  spdlog::info("Starting embedded backend server on port {}", address->port);
  export_backend_env(*address, utils::asset_dir(), frontend_dir());
  // The lambda owns its copies of the address and the callback: the thread outlives this call, so
  // references to locals would dangle.
  std::thread([address = *address, on_stopped = std::move(on_stopped)] {
    const int status = run_backend_server(address);
    // An empty std::function throws when called.
    if (on_stopped) on_stopped(status);
  }).detach();
  return address->port;
}

}  // namespace zq::desktop
