// Choosing the backend's port: 19420, else the first free port of 19421 to
// 19429, else one the system assigns. The chosen port is held by a listening
// socket until the server takes it, so that another program starting at the
// same moment cannot bind it in between. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace zq::desktop {

inline constexpr std::uint16_t kPreferredBackendPort = 19420;
inline constexpr std::uint16_t kFallbackFirst = 19421;
inline constexpr std::uint16_t kFallbackLast = 19429;

// True when a listening socket can be opened on host:port (closed at once).
bool port_is_free(std::string_view host, std::uint16_t port);

// A free port the system assigns on `host`. Throws std::runtime_error
// "Failed to bind to address" when none binds.
std::uint16_t os_assigned_port(std::string_view host);

// A listening socket on the chosen port; closed with it unless taken.
class ReservedListener {
 public:
  explicit ReservedListener(int fd) : fd_(fd) {}
  ~ReservedListener();
  ReservedListener(const ReservedListener&) = delete;
  ReservedListener& operator=(const ReservedListener&) = delete;
  // The socket, once; -1 after.
  int take();

 private:
  int fd_;
};

struct ChosenPort {
  std::uint16_t port = 0;
  std::shared_ptr<ReservedListener> listener;
};

// Throws as os_assigned_port when not even port 0 binds.
ChosenPort choose_port(std::string_view host, std::uint16_t preferred = kPreferredBackendPort,
                       std::uint16_t fallback_first = kFallbackFirst, std::uint16_t fallback_last = kFallbackLast);

}  // namespace zq::desktop
