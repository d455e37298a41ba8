/*
 * Drives the desktop app by callbacks: the shell calls the handlers bound here, and they act back
 * on its windows, menus and tray. setup_shell works in a fixed order, menu, splash, backend, tray,
 * and only then starts the background tasks that need the port and the shell. Closing the main
 * window just hides it, and an exit request is granted only after quit has set its flag. That
 * flag, the tray icon state and the menu language sit in TrayState behind locks, shared with the
 * desktop commands.
 */
#include "desktop/desktop_app.h"

#include "desktop/app_menus.h"
#include "desktop/desktop_commands.h"
#include "desktop/language.h"
#include "desktop/menu_labels.h"

#include <spdlog/spdlog.h>

#include <stdexcept>

namespace zq::desktop {

DesktopApp::DesktopApp(shell::WindowShell& shell, DesktopOptions options) : shell_(shell), options_(std::move(options)) {}

// The tasks use shell_ and options_ through this, so they are stopped before any member goes away.
DesktopApp::~DesktopApp() { tasks_.stop_all(); }

// Nearly all handlers capture this, so the app must outlive the shell's use of them. For
// window_event, true means that the close is cancelled.
shell::ShellHandlers DesktopApp::handlers() {
  shell::ShellHandlers h;
  h.exit_requested = [this](int) { return handle_exit_request(); };
  h.reopen = [this] { handle_reopen(); };
  h.window_event = [this](const std::string& label, shell::WindowEvent event) {
    bool cancel = false;
    handle_window_event(label, event, cancel);
    return cancel;
  };
  h.menu_selected = [this](const std::string& id) { handle_menu_event(id); };
  h.tray_menu_selected = [this](const std::string& id) { handle_tray_menu_event(id); };
  h.tray_icon = [this](shell::TrayIconEvent event) { handle_tray_icon_event(event); };
  h.is_app_command = [](const shell::Invocation& call) { return is_desktop_command(call.command); };
  h.command = [this](shell::Invocation call) { dispatch_desktop_command(*this, std::move(call)); };
  return h;
}

std::expected<void, std::string> DesktopApp::setup_shell() {
  std::filesystem::path data_dir;
  try {
    data_dir = options_.data_dir();
  } catch (const std::exception& e) {
    // A failing data directory is thrown with context; the shell failures below come back as the
    // returned error.
    throw std::runtime_error(std::string("Failed to get app data directory: ") + e.what());
  }
  const auto setting = read_language_setting(data_dir);
  const auto code = resolve_menu_language(setting);
  const auto& labels = menu_labels(code);
  spdlog::info("Menu language: {} (config: {})", code, setting);

  if (auto menu = shell_.set_app_menu(build_app_menu(labels)); !menu) return menu;

  spdlog::info("Creating splash window...");
  shell::WindowOptions splash{.label = std::string(shell::kSplashWindow),
                              .url = "zelqo://localhost/splash.html",
                              .title = std::string(labels.app_name),
                              .width = 480,
                              .height = 360,
                              .min_width = std::nullopt,
                              .min_height = std::nullopt,
                              .resizable = false,
                              .decorated = false,
                              .centered = true,
                              .visible = true,
                              .init_script = {}};
  if (auto created = shell_.create_window(splash); !created) return created;

  // Does not wait for the server: poll_backend_readiness gets the port below and watches for it
  // while the splash is up.
  const auto port = options_.start_backend();
  backend_port_ = port;
  spdlog::info("Backend server spawned on port {}", port);

  if (auto tray = shell_.create_tray({std::string(labels.app_name), build_tray_menu(labels)}); !tray) return tray;
  // Set only once the tray exists, since the menu and badge commands leave the tray alone while
  // this is false. Each lock ends with its if statement, so the two are never held together here.
  if (auto icon = tray_.tray_icon.lock()) **icon = true;
  if (auto language = tray_.menu_language.lock()) **language = code;

  // Copied into the task, which can still run after setup_shell has returned.
  const std::string title(labels.app_name);
  tasks_.spawn([this, title, port](std::stop_token stop) {
    poll_backend_readiness(shell_, title, port, options_.readiness, stop);
  });
  tasks_.spawn([this](std::stop_token stop) { keep_main_window_alive(shell_, options_.keep_alive_period, stop); });
  if (options_.updater)
    tasks_.spawn([this](std::stop_token stop) { options_.updater->schedule_update_checks(shell_, stop); });
  return {};
}

// A lock that fails counts as no quit.
bool DesktopApp::quit_was_requested() {
  auto flag = tray_.quit_requested.lock();
  return flag && **flag;
}

void DesktopApp::quit() {
  // The flag goes first, because the exit handler refuses as long as it is false.
  if (auto flag = tray_.quit_requested.lock()) **flag = true;
  shell_.request_exit(0);
}

bool DesktopApp::handle_exit_request() { return quit_was_requested(); }

void DesktopApp::show_main() {
  // Nothing to show while only the splash is up.
  if (!shell_.has_window(shell::kMainWindow)) return;
  (void)shell_.show(shell::kMainWindow);
  (void)shell_.focus(shell::kMainWindow);
}

void DesktopApp::handle_reopen() { show_main(); }

void DesktopApp::handle_window_event(const std::string& label, shell::WindowEvent event, bool& cancel_close) {
  if (label != shell::kMainWindow) return;
  switch (event) {
    case shell::WindowEvent::close_requested:
      // Hidden instead of closed, so show_main can bring the same window back. Other windows
      // returned above with the flag untouched.
      cancel_close = true;
      (void)shell_.hide(shell::kMainWindow);
      break;
    case shell::WindowEvent::focus_gained:
      (void)shell_.eval(shell::kMainWindow, kReloadIfPurgedScript);
      break;
    case shell::WindowEvent::focus_lost:
      break;
  }
}

void DesktopApp::handle_menu_event(const std::string& id) {
  // Matches quit anywhere in the id: app_quit_now quits, qui does not. The tray handler compares
  // whole ids.
  if (id.find("quit") != std::string::npos) {
    quit();
  } else if (id == "check_for_updates") {
    if (shell_.has_window(shell::kMainWindow)) (void)shell_.emit(shell::kMainWindow, "menu-check-for-updates", "null");
  }
}

void DesktopApp::handle_tray_menu_event(const std::string& id) {
  if (id == "show") {
    show_main();
  } else if (id == "quit") {
    quit();
  }
}

void DesktopApp::handle_tray_icon_event(shell::TrayIconEvent event) {
  // A click brings a press and a release; acting on the release alone shows the window once.
  if (event.kind == shell::TrayIconEvent::Kind::release && event.button == shell::TrayIconEvent::Button::left)
    show_main();
}

}  // namespace zq::desktop
