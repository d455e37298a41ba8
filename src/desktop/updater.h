// What the desktop needs of the updater: the background checks, the manual
// check and the restart that applies an update. `updater::UpdateService`
// implements it. Implementations are thread-safe.
#pragma once

#include "desktop/shell/window_shell.h"

#include <expected>
#include <stop_token>
#include <string>

namespace zq::desktop {

class Updater {
 public:
  virtual ~Updater() = default;
  // Runs until `stop` is requested: the periodic checks.
  virtual void schedule_update_checks(shell::WindowShell& shell, std::stop_token stop) = 0;
  // The manual check: true when an update was found (and its installation ran).
  virtual std::expected<bool, std::string> check_for_updates(shell::WindowShell& shell) = 0;
  virtual void restart_to_apply_update(shell::WindowShell& shell) = 0;
};

}  // namespace zq::desktop
