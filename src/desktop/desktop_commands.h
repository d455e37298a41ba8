// The eight commands the web UI calls on the desktop: the backend port, the
// menus' language, the tray badge, page errors into the log (answered on the
// UI thread), and the update check, the restart and the shared-API address
// (on task threads). Arguments are checked before any command runs.
#pragma once

#include "desktop/shell/window_shell.h"

#include <string_view>

namespace zq::desktop {

class DesktopApp;

bool is_desktop_command(std::string_view name);

// Replies through `call.reply`: a JSON result or an error text.
void dispatch_desktop_command(DesktopApp& app, shell::Invocation call);

}  // namespace zq::desktop
