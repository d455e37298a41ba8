// Which page may call what: the grant table of the shell's own operations
// (events, dialogs, opening links, windows…), by window label and page
// origin, and the gate of the application's commands. Pages of the bundle
// ("zelqo:") are local; remote grants match the backend's own origin only.
// Immutable after construction; thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::desktop::shell {

// A page's origin as the grants see it.
struct PageOrigin {
  bool local = false;  // served by the shell under its own scheme
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;

  static PageOrigin from_url(std::string_view url);
};

// The backend's own pages: http on 127.0.0.1 or localhost at its port; in a
// development build also the development server on port 1420.
bool is_backend_origin(const PageOrigin& origin, std::uint16_t backend_port, bool development);

struct CommandGrant {
  bool local = false;  // else the backend's origins
  std::vector<std::string> windows;
};

class CommandPermissionTable {
 public:
  // The grants of the running application.
  static CommandPermissionTable standard();

  // True when a grant of `command` ("event:listen") matches the window and the page.
  bool allows(std::string_view command, std::string_view window_label, const PageOrigin& origin,
              std::uint16_t backend_port, bool development) const;
  std::size_t size() const { return grants_.size(); }

 private:
  std::map<std::string, std::vector<CommandGrant>, std::less<>> grants_;
};

// The application's commands answer the main window's pages from the
// backend's origins only: a page it navigated to must not reach them.
bool app_command_allowed(std::string_view window_label, const PageOrigin& origin, std::uint16_t backend_port,
                         bool development);

// The open rule of links and `shell:open`: mailto:, tel:, http:// or https://
// followed by a word character and more.
bool may_open_externally(std::string_view target);

// Whether this build is a development build (ZQ_DEVELOPMENT_BUILD).
bool development_build();

}  // namespace zq::desktop::shell
