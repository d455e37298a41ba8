/*
 * Logs the restart request, then passes it straight to the window shell.
 */
#include "desktop/updater.h"

#include <spdlog/spdlog.h>

namespace zq::desktop {

void NoUpdater::restart_to_apply_update(shell::WindowShell& shell) {
  spdlog::info("User requested restart to apply update");
  shell.restart();
}

}  // namespace zq::desktop
