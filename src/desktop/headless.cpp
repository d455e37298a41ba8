/*
 * Maps each way a run without a window can end to an exit status: 2 when no address can be chosen,
 * 1 when a std::exception escapes, otherwise whatever the server run returns.
 */
#include "desktop/headless.h"

#include "desktop/backend_env.h"
#include "desktop/backend_server.h"
#include "server/startup_phase.h"
#include "utils/fs/assets.h"

#include <spdlog/spdlog.h>

namespace zq::desktop {

int run_headless() {
  try {
    auto address = choose_backend_address();
    if (!address) {
      spdlog::error("{}", address.error());
      return 2;
    }
    server::set_startup_phase(0);
    spdlog::info("Starting embedded backend server on port {}", address->port);
    export_backend_env(*address, utils::asset_dir(), frontend_dir());
    return run_backend_server(*address);
  } catch (const std::exception& e) {
    spdlog::critical("{}", e.what());
    return 1;
  }
}

}  // namespace zq::desktop
