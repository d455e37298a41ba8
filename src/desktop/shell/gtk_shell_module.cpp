/*
 * Finds the window module in the running program's own directory, loads it, looks up its factory
 * and lets that build the shell, turning a failure at any of these steps into an error text.
 */
#include "desktop/shell/gtk_shell_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace zq::desktop::shell {

std::expected<std::unique_ptr<ToolkitShell>, std::string> load_gtk_window_shell(std::vector<std::string> argv,
                                                                                 const WebAssetBundle& bundle) {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot find the running program: " + ec.message());
  const auto path = program.parent_path() / kGtkShellModule;
  // Global, as when GTK was linked into the program: its own modules find it there.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!module) return std::unexpected(std::string("cannot load the window module: ") + ::dlerror());
  auto factory = reinterpret_cast<GtkShellFactory>(::dlsym(module, kGtkShellFactory));
  if (!factory) return std::unexpected(std::string("the window module has no shell: ") + ::dlerror());
  std::string error;
  // The factory hands over ownership of the shell, or returns null with the reason in error. It
  // may empty argv, which is this function's own copy.
  std::unique_ptr<ToolkitShell> shell(factory(&argv, &bundle, &error));
  if (!shell) return std::unexpected(std::move(error));
  return shell;
}

}  // namespace zq::desktop::shell
