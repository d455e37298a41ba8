/*
 * Decides whether a page may call a shell operation or an application command, from its window
 * label and the origin parsed out of its URL. PageOrigin::from_url reduces the URL to scheme, host
 * and port; CommandPermissionTable::allows then looks for a grant matching both window and origin,
 * using is_backend_origin for grants that are not local. app_command_allowed bypasses the table
 * and takes backend origins only. The backend port and the development flag are arguments of each
 * check, so the table holds neither.
 */
#include "desktop/shell/permissions.h"

#include "utils/text/regex.h"

#include <array>
#include <charconv>

namespace zq::desktop::shell {

namespace {

// Accepted by is_backend_origin beside the backend's port, and only when its development argument
// is true.
constexpr std::uint16_t kDevServerPort = 1420;

// The operations pages of the main window may call; none changes a window.
constexpr std::array<std::string_view, 101> kMainWindowCommands{
    // application
    "app:name", "app:version", "app:identifier", "app:bundle_type", "app:shell_version", "app:register_listener",
    "app:remove_listener",
    // events
    "event:listen", "event:unlisten", "event:emit", "event:emit_to",
    // images
    "image:new", "image:from_bytes", "image:from_path", "image:rgba", "image:size",
    // logging
    "log:log",
    // menus
    "menu:new", "menu:append", "menu:prepend", "menu:insert", "menu:remove", "menu:remove_at", "menu:items",
    "menu:get", "menu:popup", "menu:create_default", "menu:set_as_app_menu", "menu:set_as_window_menu",
    "menu:set_as_windows_menu", "menu:set_as_help_menu", "menu:text", "menu:set_text", "menu:is_enabled",
    "menu:set_enabled", "menu:set_accelerator", "menu:is_checked", "menu:set_checked", "menu:set_icon",
    // paths
    "path:resolve_directory", "path:resolve", "path:normalize", "path:join", "path:dirname", "path:extname",
    "path:basename", "path:is_absolute",
    // process
    "process:exit", "process:restart",
    // resources
    "resources:close",
    // shell commands: opening only, never running programs
    "shell:open",
    // tray
    "tray:new", "tray:get_by_id", "tray:remove_by_id", "tray:set_icon", "tray:set_menu", "tray:set_tooltip",
    "tray:set_title", "tray:set_visible", "tray:set_temp_dir_path", "tray:set_icon_as_template",
    "tray:set_show_menu_on_left_click",
    // dialogs
    "dialog:message", "dialog:ask", "dialog:confirm", "dialog:open", "dialog:save",
    // updater
    "updater:check", "updater:download", "updater:install", "updater:download_and_install",
    // web views: reading only
    "webview:get_all", "webview:position", "webview:size", "webview:toggle_devtools",
    // windows: reading only, and the drag region's double click
    "window:get_all", "window:scale_factor", "window:inner_position", "window:outer_position",
    "window:inner_size", "window:outer_size", "window:title", "window:theme", "window:is_fullscreen",
    "window:is_minimized", "window:is_maximized", "window:is_focused", "window:is_decorated",
    "window:is_resizable", "window:is_maximizable", "window:is_minimizable", "window:is_closable",
    "window:is_visible", "window:is_enabled", "window:is_always_on_top", "window:current_monitor",
    "window:primary_monitor", "window:available_monitors", "window:monitor_from_point",
    "window:cursor_position", "window:toggle_maximize"};

// Accepts a whole decimal number from 0 to 65535. A sign, trailing characters as in "80x", an
// empty text or a larger value such as 65536 gives nothing.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  // Wider than a port, so that 65536 is seen as too large instead of wrapping to 0 in the cast.
  unsigned value = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || p != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

PageOrigin PageOrigin::from_url(std::string_view url) {
  PageOrigin origin;
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return origin;
  origin.scheme = std::string(url.substr(0, colon));
  origin.local = origin.scheme == "zelqo";
  auto rest = url.substr(colon + 1);
  // A URL such as "about:blank" has no authority: it keeps its scheme, while host and port stay
  // empty.
  if (!rest.starts_with("//")) return origin;
  rest.remove_prefix(2);
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  // A fresh PageOrigin also drops the scheme and the local flag already set above.
  if (authority.find('@') != std::string_view::npos) return PageOrigin{};  // credentials: trust nothing
  // A colon followed by "]" lies inside an IPv6 literal: "[::1]" has no port, while "[::1]:8080"
  // splits into "[::1]" and 8080.
  if (auto port_colon = authority.rfind(':'); port_colon != std::string_view::npos &&
                                              authority.find(']', port_colon) == std::string_view::npos) {
    origin.port = parse_port(authority.substr(port_colon + 1));
    // A malformed port voids the whole origin; left empty, it would pass for the default port in
    // is_backend_origin.
    if (!origin.port) return PageOrigin{};
    authority = authority.substr(0, port_colon);
  }
  origin.host = std::string(authority);
  return origin;
}

bool is_backend_origin(const PageOrigin& origin, std::uint16_t backend_port, bool development) {
  if (origin.local || origin.scheme != "http") return false;
  if (origin.host != "127.0.0.1" && origin.host != "localhost") return false;
  const auto port = origin.port.value_or(80);
  return port == backend_port || (development && port == kDevServerPort);
}

CommandPermissionTable CommandPermissionTable::standard() {
  CommandPermissionTable table;
  for (auto command : kMainWindowCommands) {
    // Two grants per command, since one grant covers either bundle pages or backend pages, not
    // both.
    auto& grants = table.grants_[std::string(command)];
    grants.push_back({.local = true, .windows = {"main"}});
    grants.push_back({.local = false, .windows = {"main"}});
  }
  // The splash page only listens for the start-up progress.
  table.grants_["event:listen"].push_back({.local = true, .windows = {"splash"}});
  return table;
}

// Window and origin must match within the same grant. For "event:listen" from "splash" at the
// backend's address, the splash grant fits the window but wants a local page, so the answer is
// false. A command without an entry is refused.
bool CommandPermissionTable::allows(std::string_view command, std::string_view window_label,
                                    const PageOrigin& origin, std::uint16_t backend_port, bool development) const {
  auto it = grants_.find(command);
  if (it == grants_.end()) return false;
  for (const auto& grant : it->second) {
    bool window = false;
    for (const auto& w : grant.windows) window = window || w == window_label;
    if (!window) continue;
    if (grant.local ? origin.local : is_backend_origin(origin, backend_port, development)) return true;
  }
  return false;
}

// Stricter than the table: a bundle page is refused here even in the main window.
bool app_command_allowed(std::string_view window_label, const PageOrigin& origin, std::uint16_t backend_port,
                         bool development) {
  return window_label == "main" && is_backend_origin(origin, backend_port, development);
}

bool may_open_externally(std::string_view target) {
  // Compiled on the first call and reused. The final ".+" needs one more character after the word
  // part, so "tel:12" matches and "tel:1" does not.
  static const auto rule = utils::Regex::compile_builtin(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return rule.is_match(target);
}

// Fixed at compile time, whereas the checks above take the flag as an argument and can be run with
// either value in one build.
bool development_build() {
#ifdef ZQ_DEVELOPMENT_BUILD
  return true;
#else
  return false;
#endif
}

}  // namespace zq::desktop::shell
