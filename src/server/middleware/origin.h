// The origin check in front of the API's route families: refuses browser
// requests whose Origin is neither the desktop shell's own pages, nor the
// server itself, nor a listed origin, nor (when the user opened the API to
// the network) a page on a private network. Requests without an Origin pass.
// The allowed-origins list is read once, thread-safely, at first use.
#pragma once

#include "server/http/router.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::server::middleware {

// The URL scheme of the desktop shell's embedded web UI.
inline constexpr std::string_view kShellScheme = "zelqo";

struct OriginKey {
  std::string host;  // normalized
  std::uint16_t port = 0;
  bool https = false;

  bool operator==(const OriginKey&) const = default;

  static std::optional<OriginKey> from_origin(std::string_view origin);
  static std::optional<OriginKey> from_host_header(std::string_view host, bool https);
};

// Trimmed, brackets and case dropped, loopback addresses as "localhost",
// other addresses in their canonical text.
std::string normalize_host(std::string_view host);
bool is_loopback_host(std::string_view host);

// The header's value when present and made of visible ASCII and tabs only, trimmed.
std::optional<std::string_view> get_header(const http::Request& req, std::string_view name);

// True only when the user set HOST to an address that is not loopback.
bool is_lan_accessible();
bool is_private_ip(std::string_view normalized_host);
bool origin_matches_host(std::string_view origin, std::string_view host);

// Comma-separated origins; pieces that do not parse are dropped.
std::vector<OriginKey> parse_allowed_origins(std::string_view list);

bool validate_origin(const http::Request& req);

// Refuses with an empty 403, writing no log line.
http::Layer origin_layer();

}  // namespace zq::server::middleware
