// The desktop application on its window shell: set-up (menus, splash,
// backend start, tray, the window-side tasks), the run, window, menu and
// tray handlers, and the state the desktop commands share. Handlers run on
// the shell's UI thread; the tasks on threads of the app's TaskRunner.
// TrayState's locks: `tray_icon` before `menu_language`, never the reverse.
#pragma once

#include "desktop/poison_lock.h"
#include "desktop/readiness.h"
#include "desktop/shell/window_shell.h"
#include "desktop/task_runner.h"
#include "desktop/updater.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zq::desktop {

// The script the main window runs when it gains focus: reloads a page whose
// content the web view discarded while hidden.
inline constexpr std::string_view kReloadIfPurgedScript =
    "if(document.getElementById('root')&&!document.getElementById('root').children.length){console.error('[zelqo] "
    "WebView content purged despite keepalive, reloading');window.location.reload()}";

struct TrayState {
  PoisonLock<bool> tray_icon{false};  // whether the tray icon exists
  PoisonLock<bool> quit_requested{false};
  PoisonLock<std::string> menu_language{"EN"};
};

struct DesktopOptions {
  std::function<std::filesystem::path()> data_dir;
  // Starts the backend without waiting; returns its port.
  std::function<std::uint16_t()> start_backend;
  std::shared_ptr<Updater> updater;  // null: no update checks (tests)
  ReadinessTiming readiness{};
  std::chrono::milliseconds keep_alive_period{30'000};
};

class DesktopApp {
 public:
  DesktopApp(shell::WindowShell& shell, DesktopOptions options);
  ~DesktopApp();
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  // The handlers to register with the shell before it runs.
  shell::ShellHandlers handlers();

  // Run once on the UI thread before the event loop. Throws
  // std::runtime_error "Failed to get app data directory: …".
  std::expected<void, std::string> setup_shell();

  // Sets the quit flag and asks the shell to exit with 0.
  void quit();

  void handle_window_event(const std::string& label, shell::WindowEvent event, bool& cancel_close);
  bool handle_exit_request();
  void handle_reopen();
  void handle_menu_event(const std::string& id);
  void handle_tray_menu_event(const std::string& id);
  void handle_tray_icon_event(shell::TrayIconEvent event);

  shell::WindowShell& window_shell() { return shell_; }
  TrayState& tray_state() { return tray_; }
  std::uint16_t backend_port() const { return backend_port_; }
  const DesktopOptions& options() const { return options_; }
  TaskRunner& tasks() { return tasks_; }
  bool quit_was_requested();

  // Stops the window-side tasks; the destructor does it too.
  void stop_tasks() { tasks_.stop_all(); }

 private:
  void show_main();

  shell::WindowShell& shell_;
  DesktopOptions options_;
  TrayState tray_;
  std::atomic<std::uint16_t> backend_port_{0};  // BackendState
  TaskRunner tasks_;
};

}  // namespace zq::desktop
