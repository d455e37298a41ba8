// Finding the HTTP proxy the machine uses (environment, macOS system settings
// through `scutil --proxy`, or a proxy tool on a well-known loopback port) and
// exporting it to the process environment so every child inherits it.
// Detection blocks (a child process, connection attempts); the cached form is
// thread-safe and its lock is never held while detecting.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zq::utils {

struct ProxyConfig {
  std::string http_proxy;
  std::string https_proxy;
  std::string no_proxy;
  std::string source;  // "environment", "scutil" or "port-probe:<port>"

  bool operator==(const ProxyConfig&) const = default;
};

struct ProxyProbe {
  std::uint16_t port;
  std::string_view scheme;
};

// Ports of common local proxy tools, tried in this order.
inline constexpr std::array<ProxyProbe, 7> kProxyProbeTable{{
    {7890, "http"}, {6152, "http"}, {1087, "http"}, {8001, "http"}, {10809, "http"}, {7222, "http"}, {1080, "socks5"}}};

inline constexpr std::string_view kDefaultNoProxy = "localhost,127.0.0.1,::1";

// The first of: proxy variables already set, the enabled macOS HTTP proxy, an
// open port of the probe table. Never fails; each problem falls through.
std::optional<ProxyConfig> detect_proxy();
std::optional<ProxyConfig> detect_proxy(std::span<const ProxyProbe> probe_table);

// detect_proxy() reused for 30 seconds, a "no proxy" result included.
std::optional<ProxyConfig> detect_proxy_cached();

// A TCP connection to 127.0.0.1:port accepted within 100 ms.
bool is_port_open(std::uint16_t port);

// The decimal number after the last ":" ("+" allowed in front), if it fits 16 bits.
std::optional<std::uint16_t> parse_proxy_port(std::string_view url);

// Sets HTTP_PROXY/http_proxy, HTTPS_PROXY/https_proxy and NO_PROXY/no_proxy
// (merged with a bypass list already set). Removes nothing.
void apply_proxy_to_process_env(const ProxyConfig& config);

// The pieces of `existing` (trimmed, in order), then those of `extra` whose
// lower-case form is not yet present; joined with ",".
std::string merge_no_proxy(std::string_view existing, std::string_view extra);

// A detection result kept for a fixed time. The lock guards only the stored
// entry; two callers that find it stale may both detect, the later store wins.
class ProxyCache {
 public:
  using Clock = std::chrono::steady_clock;
  using Detect = std::function<std::optional<ProxyConfig>()>;
  using Now = std::function<Clock::time_point()>;

  ProxyCache(Detect detect, Now now, std::chrono::seconds lifetime = std::chrono::seconds(30));
  std::optional<ProxyConfig> get();

 private:
  struct Entry {
    Clock::time_point detected_at;
    std::optional<ProxyConfig> result;
  };
  Detect detect_;
  Now now_;
  std::chrono::seconds lifetime_;
  std::mutex mu_;
  std::optional<Entry> entry_;  // guarded by mu_
};

}  // namespace zq::utils
