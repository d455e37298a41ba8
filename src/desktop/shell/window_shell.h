// The desktop window shell as the application sees it: windows by label with
// a web view, the embedded pages under the "zelqo" scheme, a command bridge
// from pages with replies, events to pages, menus, a tray icon, exit and
// restart. `GtkWindowShell` implements it on GTK and WebKitGTK, in a module
// loaded only for the window (gtk_shell_module.h); tests use the recording
// fake. Every method may be called from any thread: an implementation
// carries the work to its UI thread and waits for answers.
// Handlers are called on the UI thread, one event at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::desktop::shell {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kSplashWindow = "splash";

// Standard items act by themselves; `custom` items report their id.
enum class MenuRole {
  custom, separator, about, services, hide, hide_others, show_all, quit,
  undo, redo, cut, copy, paste, select_all, fullscreen, minimize, close_window
};

struct MenuItem {
  MenuRole role = MenuRole::custom;
  std::string id;  // custom items only
  std::string text;
  bool enabled = true;
  bool operator==(const MenuItem&) const = default;
};

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
  bool operator==(const Submenu&) const = default;
};

using AppMenu = std::vector<Submenu>;
using TrayMenu = std::vector<MenuItem>;

struct WindowOptions {
  std::string label;
  std::string url;  // http(s) address or a page of the bundle ("zelqo://localhost/splash.html")
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  bool resizable = true;
  bool decorated = true;
  bool centered = true;
  bool visible = true;
  std::string init_script;  // runs at document start, before the page's own scripts
};

enum class WindowEvent { close_requested, focus_gained, focus_lost };

struct TrayIconEvent {
  enum class Button { left, right, middle };
  enum class Kind { press, release, double_click, enter, move, leave };
  Kind kind = Kind::release;
  Button button = Button::left;
};

// One call of an application command from a page; `reply` is called once,
// with the JSON text of the result or the error text.
struct Invocation {
  std::string command;
  std::string args_json;  // a JSON object
  std::string window_label;
  std::string page_url;
  std::function<void(std::expected<std::string, std::string>)> reply;
};

struct ShellHandlers {
  // An exit was asked for (menu, signal, window manager); true lets it proceed.
  std::function<bool(int code)> exit_requested;
  std::function<void()> reopen;
  // True cancels the window's close.
  std::function<bool(const std::string& label, WindowEvent event)> window_event;
  std::function<void(const std::string& id)> menu_selected;
  std::function<void(const std::string& id)> tray_menu_selected;
  std::function<void(TrayIconEvent event)> tray_icon;
  // An application command; the shell answers unknown ones itself.
  std::function<bool(const Invocation& call)> is_app_command;
  std::function<void(Invocation call)> command;
};

struct TrayOptions {
  std::string tooltip;
  TrayMenu menu;
};

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  virtual std::expected<void, std::string> create_window(const WindowOptions& options) = 0;
  virtual bool has_window(std::string_view label) = 0;
  // Nothing when the window does not exist.
  virtual std::optional<bool> is_visible(std::string_view label) = 0;
  virtual std::expected<void, std::string> show(std::string_view label) = 0;
  virtual std::expected<void, std::string> hide(std::string_view label) = 0;
  virtual std::expected<void, std::string> focus(std::string_view label) = 0;
  virtual std::expected<void, std::string> close(std::string_view label) = 0;
  virtual std::expected<void, std::string> eval(std::string_view label, std::string_view script) = 0;
  // To the pages that listen for `event`: one window, or every window when
  // `label` is empty. `payload_json` is a JSON value.
  virtual std::expected<void, std::string> emit(std::string_view label, std::string_view event,
                                                std::string_view payload_json) = 0;

  virtual std::expected<void, std::string> set_app_menu(const AppMenu& menu) = 0;
  virtual std::expected<void, std::string> create_tray(const TrayOptions& options) = 0;
  virtual std::expected<void, std::string> set_tray_menu(const TrayMenu& menu) = 0;
  // Nothing removes the title.
  virtual std::expected<void, std::string> set_tray_title(std::optional<std::string_view> title) = 0;
  virtual std::expected<void, std::string> set_tray_tooltip(std::string_view tooltip) = 0;

  // Asks to exit: `exit_requested` decides.
  virtual void request_exit(int code) = 0;
  // Ends this process and starts `program` (an absolute path; "": the
  // program as it was started) with its arguments: after an update the
  // installed file, which /proc/self/exe no longer names.
  virtual void restart(const std::string& program) = 0;
  // Runs `work` on the UI thread, later.
  virtual void post(std::function<void()> work) = 0;
};

// A toolkit's shell as the program drives it: handlers, the backend's port,
// and the event loop, which runs `setup` first; its exit code.
class ToolkitShell : public WindowShell {
 public:
  virtual void set_handlers(ShellHandlers handlers) = 0;
  virtual void set_backend_port(std::uint16_t port) = 0;
  virtual std::expected<int, std::string> run(const std::function<std::expected<void, std::string>()>& setup) = 0;
};

}  // namespace zq::desktop::shell
