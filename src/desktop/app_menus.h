// The application menu and the tray menu as data, in the chosen language.
// Pure; thread-safe.
#pragma once

#include "desktop/menu_labels.h"
#include "desktop/shell/window_shell.h"

namespace zq::desktop {

// "Zelqo" (about, check for updates, hide, quit), "File" (empty), "Edit",
// "View", "Window", "Help" (empty). On Linux the Services, Hide Others and
// Show All items have no counterpart and are left out.
shell::AppMenu build_app_menu(const MenuLabels& labels);

// "show" and "quit".
shell::TrayMenu build_tray_menu(const MenuLabels& labels);

}  // namespace zq::desktop
