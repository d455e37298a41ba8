// What the desktop needs of the updater: the background checks, the manual
// check and the restart that applies an update. The updater itself comes
// later; until then `NoUpdater` finds nothing and restarts plainly.
// Implementations are thread-safe.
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
  // The manual check: true when an update was found (and is being installed).
  virtual std::expected<bool, std::string> check_for_updates(shell::WindowShell& shell) = 0;
  virtual void restart_to_apply_update(shell::WindowShell& shell) = 0;
};

class NoUpdater final : public Updater {
 public:
  void schedule_update_checks(shell::WindowShell&, std::stop_token) override {}
  std::expected<bool, std::string> check_for_updates(shell::WindowShell&) override { return false; }
  void restart_to_apply_update(shell::WindowShell& shell) override;
};

}  // namespace zq::desktop
