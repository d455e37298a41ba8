// The window shell on GTK 3, WebKitGTK 4.1 and Ayatana AppIndicator. The
// application menu is the main window's menu bar (its edit items are the web
// view's editing commands); the tray is an indicator whose label is the
// tray title; the menu's actions ("quit", "check_for_updates", "show",
// "close_window") are also exported on the session bus under the bundle
// identifier. GTK is touched on the thread that called `create` only; the
// WindowShell methods carry work there through the GLib main context.
#pragma once

#include "desktop/shell/window_shell.h"
#include "desktop/web_assets.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zq::desktop::shell {

class GtkWindowShell final : public ToolkitShell {
 public:
  // Opens the display; the error says why none could be opened.
  static std::expected<std::unique_ptr<GtkWindowShell>, std::string> create(std::vector<std::string> argv,
                                                                             const WebAssetBundle& bundle);
  ~GtkWindowShell() override;

  void set_handlers(ShellHandlers handlers) override;
  void set_backend_port(std::uint16_t port) override;
  // Runs `setup`, then the event loop until an exit is let through; the exit code.
  std::expected<int, std::string> run(const std::function<std::expected<void, std::string>()>& setup) override;

  std::expected<void, std::string> create_window(const WindowOptions& options) override;
  bool has_window(std::string_view label) override;
  std::optional<bool> is_visible(std::string_view label) override;
  std::expected<void, std::string> show(std::string_view label) override;
  std::expected<void, std::string> hide(std::string_view label) override;
  std::expected<void, std::string> focus(std::string_view label) override;
  std::expected<void, std::string> close(std::string_view label) override;
  std::expected<void, std::string> eval(std::string_view label, std::string_view script) override;
  std::expected<void, std::string> emit(std::string_view label, std::string_view event,
                                        std::string_view payload_json) override;
  std::expected<void, std::string> set_app_menu(const AppMenu& menu) override;
  std::expected<void, std::string> create_tray(const TrayOptions& options) override;
  std::expected<void, std::string> set_tray_menu(const TrayMenu& menu) override;
  std::expected<void, std::string> set_tray_title(std::optional<std::string_view> title) override;
  std::expected<void, std::string> set_tray_tooltip(std::string_view tooltip) override;
  void request_exit(int code) override;
  void restart(const std::string& program) override;
  void post(std::function<void()> work) override;

  struct Impl;

 private:
  explicit GtkWindowShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zq::desktop::shell
