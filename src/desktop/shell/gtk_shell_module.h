// The GTK window shell lives in a module of its own beside the program
// (zelqo-window.so) so that a headless backend never loads GTK, WebKit and
// the libraries they pull in: loading them cost most of its start-up time
// and resident memory. Loaded once, on the thread that will run GTK; never
// unloaded. The module's only export is kGtkShellFactory.
#pragma once

#include "desktop/shell/window_shell.h"

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace zq::desktop {
class WebAssetBundle;
}

namespace zq::desktop::shell {

inline constexpr const char* kGtkShellModule = "zelqo-window.so";
inline constexpr const char* kGtkShellFactory = "zq_create_gtk_window_shell";

// What the factory is: the shell, or null with `*error` saying why (no display).
using GtkShellFactory = ToolkitShell* (*)(std::vector<std::string>* argv, const WebAssetBundle* bundle,
                                          std::string* error);

// Loads the module beside the running program and opens the display; the
// error names the module or says why no display could be opened.
std::expected<std::unique_ptr<ToolkitShell>, std::string> load_gtk_window_shell(std::vector<std::string> argv,
                                                                                 const WebAssetBundle& bundle);

}  // namespace zq::desktop::shell
