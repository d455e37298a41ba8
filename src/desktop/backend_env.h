// The address the backend listens on and the environment it exports for
// itself and every child process (agents, the task tool server, scripts).
// Called once on the start-up thread before the server starts; the
// environment itself is guarded by utils/process/env.h's lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zq::desktop {

class ReservedListener;

struct BackendAddress {
  std::string host;
  std::uint16_t port = 0;
  // The chosen port's socket, held until the server listens on it; none
  // for a port the user named.
  std::shared_ptr<ReservedListener> listener;
};

// HOST as the user set it, else 127.0.0.1 (the API runs commands: it is not
// offered to the network unless asked); PORT as the user set it (unless
// `honour_port` is false: the window takes the port choice alone), else the
// port choice. A PORT that is no port number is refused.
std::expected<BackendAddress, std::string> choose_backend_address(bool honour_port = true);

// The browser origins the origin check accepts besides its own rules, in
// order: the backend itself, the development servers (development builds
// only: a page on localhost:3000 is often a server an agent runs), the shell.
std::string allowed_origins(std::uint16_t port);

// `remote_api_base` of config.json when it is a non-empty string.
std::optional<std::string> remote_api_base(const std::filesystem::path& data_dir);

// ZQ_FRONTEND_DIR as the user set it, else "Resources/frontend" two levels
// above the executable. Throws std::runtime_error when the executable's path
// is unknown or too short.
std::filesystem::path frontend_dir();

// Sets ZQ_DATA_DIR, PORT, HOST, ZQ_FRONTEND_DIR, ZELQO_ALLOWED_ORIGINS and,
// from the settings, ZQ_SHARED_API_BASE.
void export_backend_env(const BackendAddress& address, const std::filesystem::path& data_dir,
                        const std::filesystem::path& frontend);

}  // namespace zq::desktop
