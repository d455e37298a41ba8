/*
 * Settles where the backend listens and publishes that, with the paths and origins that go with
 * it, as environment variables. The address comes first, because export_backend_env writes its
 * final port into both PORT and the allowed origins. Settings from config.json win over an
 * inherited remote base, and user info is stripped from that URL before it is logged.
 */
#include "desktop/backend_env.h"

#include "desktop/port_choice.h"
#include "server/middleware/origin.h"
#include "utils/process/env.h"
#include "utils/text/redact.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <charconv>
#include <fstream>
#include <stdexcept>

namespace zq::desktop {

namespace fs = std::filesystem;

std::expected<BackendAddress, std::string> choose_backend_address(bool honour_port) {
  BackendAddress address;
  address.host = utils::env::get("HOST").value_or("127.0.0.1");
  // A PORT that is set but empty still enters this branch and is refused, rather than falling
  // through to the port choice.
  if (auto port = honour_port ? utils::env::get("PORT") : std::nullopt) {
    unsigned value = 0;
    auto [p, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
    // The whole text must be one number in range: "19420x" stops at the x, "70000" parses but is
    // too large, and "-1" is no unsigned number.
    if (port->empty() || ec != std::errc() || p != port->data() + port->size() || value > 65535)
      return std::unexpected("PORT must be a port number from 0 to 65535, not \"" + *port + "\"");
    // Port 0 is picked now, so that children are told the real port.
    address.port = value == 0 ? os_assigned_port(address.host) : static_cast<std::uint16_t>(value);
    return address;
  }
  auto chosen = choose_port(address.host);
  address.port = chosen.port;
  address.listener = std::move(chosen.listener);
  return address;
}

std::string allowed_origins(std::uint16_t port) {
  const auto p = std::to_string(port);
  std::string origins = "http://127.0.0.1:" + p + ",http://localhost:" + p + ",";
#ifdef ZQ_DEVELOPMENT_BUILD
  origins +=
      "http://localhost:1420,http://localhost:1421,http://localhost:1422,http://localhost:1423"
      ",http://127.0.0.1:1420,http://127.0.0.1:1421,http://127.0.0.1:1422,http://127.0.0.1:1423"
      ",http://localhost:3000,http://127.0.0.1:3000,";
#endif
  return origins + std::string(server::middleware::kShellScheme) + "://localhost";
}

std::optional<std::string> remote_api_base(const fs::path& data_dir) {
  std::ifstream in(data_dir / "config.json");
  if (!in) return std::nullopt;
  // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
  // ends at the next check.
  auto config = nlohmann::json::parse(in, nullptr, false);
  if (!config.is_object()) return std::nullopt;
  auto it = config.find("remote_api_base");
  if (it == config.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

fs::path frontend_dir() {
  if (auto set = utils::env::get("ZQ_FRONTEND_DIR")) return *set;
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("Failed to get executable path");
  auto up = exe.parent_path().parent_path();
  // /opt/app/bin/zelqo gives /opt/app/Resources/frontend. An executable directly under the root
  // has no second level to climb and is refused.
  if (exe.parent_path() == exe.root_path() || up.empty() || up == exe)
    throw std::runtime_error("Failed to derive frontend dir from executable path");
  return up / "Resources" / "frontend";
}

void export_backend_env(const BackendAddress& address, const fs::path& data_dir, const fs::path& frontend) {
  utils::env::set("ZQ_DATA_DIR", data_dir.string());
  utils::env::set("PORT", std::to_string(address.port));
  utils::env::set("HOST", address.host);
  std::error_code ec;
  // A missing directory is only logged, and the error code keeps the check from throwing.
  spdlog::info("Frontend dir: \"{}\" (exists={})", frontend.string(), fs::exists(frontend, ec));
  utils::env::set("ZQ_FRONTEND_DIR", frontend.string());
  utils::env::set("ZELQO_ALLOWED_ORIGINS", allowed_origins(address.port));
  if (auto base = remote_api_base(data_dir)) {
    utils::env::set("ZQ_SHARED_API_BASE", *base);
    spdlog::info("Remote API base configured from settings: {}", utils::strip_url_userinfo(*base));
  } else if (auto inherited = utils::env::get("ZQ_SHARED_API_BASE")) {
    spdlog::info("Remote API base from environment: {}", utils::strip_url_userinfo(*inherited));
  } else {
    spdlog::info("Remote API base not configured - remote features disabled");
  }
}

}  // namespace zq::desktop
