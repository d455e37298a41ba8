// The page side of the shell: one message from a page ({"id", "cmd",
// "args"}) is checked and answered here, whichever toolkit carried it. The
// shell's own operations go through the grant table; the application's
// commands through their gate and then to the application's handler. Also
// keeps which window listens for which event. Thread-safe: a lock guards the
// listeners and the backend port.
#pragma once

#include "desktop/shell/permissions.h"
#include "desktop/shell/window_shell.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace zq::desktop::shell {

// What the bridge needs of its toolkit.
struct BridgePlatform {
  std::function<void(const std::string& url)> open_external;
  // "message", "ask", "confirm", "open", "save" with the page's arguments; a JSON result.
  std::function<std::expected<std::string, std::string>(std::string_view kind, std::string_view args_json)> dialog;
  // An event from a page to the listening windows ("" for all).
  std::function<void(const std::string& label, const std::string& event, const std::string& payload_json)> emit;
};

class Bridge {
 public:
  // `reply` gets the JSON text of the result or the error text.
  using Reply = std::function<void(std::expected<std::string, std::string>)>;

  Bridge(ShellHandlers* handlers, BridgePlatform platform);

  void set_backend_port(std::uint16_t port) { backend_port_ = port; }
  std::uint16_t backend_port() const { return backend_port_; }

  // One message of a page; `reply` is called once, maybe later and on another thread.
  void handle(const std::string& window_label, const std::string& page_url, std::string_view message,
              const Reply& reply);

  bool listens(std::string_view window_label, std::string_view event) const;
  void forget_window(std::string_view window_label);

  // The message's id, for the toolkit that sends the reply back; nothing when unreadable.
  static std::optional<std::int64_t> message_id(std::string_view message);

 private:
  void run_shell_command(const std::string& window_label, const std::string& command, const std::string& args_json,
                         const Reply& reply);

  ShellHandlers* handlers_;
  BridgePlatform platform_;
  CommandPermissionTable table_ = CommandPermissionTable::standard();
  std::atomic<std::uint16_t> backend_port_{0};
  mutable std::mutex mu_;
  std::set<std::pair<std::string, std::string>, std::less<>> listeners_;  // (window, event); guarded by mu_
};

// The script every page gets at document start: `window.__ZELQO__` with
// `invoke`, `event.listen`, `shell.open` and `dialog`, and the "_blank" link
// handler. `post` is the toolkit's expression that sends one message text.
std::string page_script(std::string_view post);

}  // namespace zq::desktop::shell
