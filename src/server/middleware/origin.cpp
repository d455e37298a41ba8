/*
 * Decides whether a request's Origin may use the API. An origin is reduced to a key of scheme,
 * normalized host and port, so that different spellings of one address compare equal; the Host
 * header and the configured list are reduced the same way. validate_origin applies the rules in
 * order, the first that fits deciding, and origin_layer turns a refusal into a 403 before the
 * handler runs. The allowed list is cached for the life of the process, while HOST is read again
 * on each check that gets that far.
 */
#include "server/middleware/origin.h"

#include "utils/process/env.h"
#include "utils/text/text.h"

#include <arpa/inet.h>

#include <charconv>
#include <mutex>

namespace zq::server::middleware {

namespace {

// What may surround a header value or a list item here.
constexpr std::string_view kOriginSpace = " \t\n\r";

std::optional<std::uint16_t> parse_port(std::string_view text) {
  std::uint16_t port;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The whole text must be a number: "80x" leaves `p` short of the end, and "99999" is out of
  // range for 16 bits.
  if (text.empty() || ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return port;
}

// Host and optional port of an authority; IPv6 hosts keep their brackets.
struct Authority {
  std::string_view host;
  std::optional<std::string_view> port;
};

std::optional<Authority> split_authority(std::string_view a) {
  if (a.empty()) return std::nullopt;
  Authority out;
  if (a.front() == '[') {
    auto close = a.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The brackets stay in the host, so the colons inside them are not taken for the port
    // separator: "[::1]:8080" gives "[::1]" and "8080".
    out.host = a.substr(0, close + 1);
    auto rest = a.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      out.port = rest.substr(1);
    }
  } else {
    auto colon = a.rfind(':');
    out.host = a.substr(0, colon);
    // "host:" gives a port that is present but empty, which the two callers treat differently:
    // from_origin falls back to the default, from_host_header refuses.
    if (colon != std::string_view::npos) out.port = a.substr(colon + 1);
  }
  if (out.host.empty()) return std::nullopt;
  if (out.host.front() != '[' && out.host.find_first_of(" \t/?#@[]") != std::string_view::npos) return std::nullopt;
  return out;
}

}  // namespace

bool is_loopback_host(std::string_view host) { return normalize_host(host) == "localhost"; }

std::string normalize_host(std::string_view host) {
  host = utils::trim_ascii(host, kOriginSpace);
  while (!host.empty() && host.front() == '[') host.remove_prefix(1);
  while (!host.empty() && host.back() == ']') host.remove_suffix(1);
  auto text = utils::ascii_lower(host);
  if (text == "localhost") return text;
  in_addr v4;
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    if ((ntohl(v4.s_addr) >> 24) == 127) return "localhost";
    char buf[INET_ADDRSTRLEN];
    return ::inet_ntop(AF_INET, &v4, buf, sizeof buf);
  }
  in6_addr v6;
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return "localhost";
    char buf[INET6_ADDRSTRLEN];
    return ::inet_ntop(AF_INET6, &v6, buf, sizeof buf);
  }
  // Not an address, so a name: it is kept in lower case and never resolved.
  return text;
}

std::optional<OriginKey> OriginKey::from_origin(std::string_view origin) {
  origin = utils::trim_ascii(origin, kOriginSpace);
  auto sep = origin.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  auto scheme = utils::ascii_lower(origin.substr(0, sep));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  auto rest = origin.substr(sep + 3);
  // The path is cut off first, so that an '@' or ':' in it cannot be mistaken for part of the
  // authority.
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  // User info goes before the port is split off, as it may hold a colon: "u:p@h:81" leaves "h:81".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  auto parts = split_authority(authority);
  if (!parts) return std::nullopt;
  OriginKey key;
  key.https = scheme == "https";
  key.host = normalize_host(parts->host);
  if (parts->port && !parts->port->empty()) {
    auto port = parse_port(*parts->port);
    if (!port) return std::nullopt;
    key.port = *port;
  } else {
    key.port = key.https ? 443 : 80;
  }
  return key;
}

std::optional<OriginKey> OriginKey::from_host_header(std::string_view host, bool https) {
  auto parts = split_authority(utils::trim_ascii(host, kOriginSpace));
  if (!parts) return std::nullopt;
  OriginKey key;
  // A Host header names no scheme, so the caller supplies it; it also picks the default port.
  key.https = https;
  key.host = normalize_host(parts->host);
  if (parts->port) {
    auto port = parse_port(*parts->port);
    if (!port) return std::nullopt;
    key.port = *port;
  } else {
    key.port = https ? 443 : 80;
  }
  return key;
}

std::optional<std::string_view> get_header(const http::Request& req, std::string_view name) {
  auto value = req.header(name);
  if (!value) return std::nullopt;
  for (unsigned char c : *value)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
  return utils::trim_ascii(*value, kOriginSpace);
}

bool is_lan_accessible() {
  auto host = utils::env::get("HOST");
  return host && !utils::trim_ascii(*host, kOriginSpace).empty() && !is_loopback_host(*host);
}

bool is_private_ip(std::string_view host) {
  in_addr v4;
  std::string text(host);
  if (::inet_pton(AF_INET, text.c_str(), &v4) != 1) return false;
  auto a = ntohl(v4.s_addr);
  return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1u) || (a >> 16) == ((192u << 8) | 168u);
}

bool origin_matches_host(std::string_view origin, std::string_view host) {
  std::string_view rest;
  if (origin.starts_with("http://")) rest = origin.substr(7);
  else if (origin.starts_with("https://")) rest = origin.substr(8);
  else return false;
  return rest.size() == host.size() && utils::ascii_lower(rest) == utils::ascii_lower(host);
}

std::vector<OriginKey> parse_allowed_origins(std::string_view list) {
  std::vector<OriginKey> out;
  for (;;) {
    auto comma = list.find(',');
    if (auto key = OriginKey::from_origin(utils::trim_ascii(list.substr(0, comma), kOriginSpace))) out.push_back(std::move(*key));
    // The piece after the last comma has been handled by now; an empty list is one empty piece,
    // which yields no key.
    if (comma == std::string_view::npos) return out;
    list.remove_prefix(comma + 1);
  }
}

namespace {

const std::vector<OriginKey>& allowed_origins() {
  static const std::vector<OriginKey> list = [] {
    auto value = utils::env::get("ZELQO_ALLOWED_ORIGINS");
    return value ? parse_allowed_origins(*value) : std::vector<OriginKey>{};
  }();
  return list;
}

}  // namespace

bool validate_origin(const http::Request& req) {
  auto origin = get_header(req, "Origin");
  if (!origin) return true;
  // Browsers send "null" for opaque origins, such as a sandboxed frame.
  if (utils::ascii_lower(*origin) == "null") return false;
  // The "://" is part of the prefix, so a longer scheme that merely begins with the shell's name
  // does not match.
  if (origin->starts_with(std::string(kShellScheme) + "://")) return true;
  if (is_lan_accessible()) {
    auto key = OriginKey::from_origin(*origin);
    if (key && is_private_ip(key->host)) return true;
  }
  auto host = get_header(req, "Host");
  if (host && origin_matches_host(*origin, *host)) return true;
  auto key = OriginKey::from_origin(*origin);
  if (!key) return false;
  for (const auto& allowed : allowed_origins())
    if (allowed == *key) return true;
  if (host) {
    // The origin's own scheme is passed on, so the comparison comes down to host and port.
    auto host_key = OriginKey::from_host_header(*host, key->https);
    if (host_key && *host_key == *key) return true;
  }
  return false;
}

http::Layer origin_layer() {
  return [](http::Request& req, const http::Handler& next) -> boost::asio::awaitable<http::Response> {
    if (!validate_origin(req)) co_return http::Response::empty(403);
    co_return co_await next(req);
  };
}

}  // namespace zq::server::middleware
