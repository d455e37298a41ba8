/*
 * Works out which HTTP proxy to use and exports it to the process environment. detect_proxy tries
 * the environment, then the output of scutil, then connections to local ports, moving on when a
 * source yields nothing; the three share one way of choosing the bypass list. detect_proxy_cached
 * puts a process-wide ProxyCache in front of this. Once apply_proxy_to_process_env has run, a new
 * detection normally finds the variables it set and reports "environment" as the source.
 */
#include "utils/net/proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "utils/process/env.h"
#include "utils/process/process.h"
#include "utils/text/redact.h"
#include "utils/text/text.h"

namespace zq::utils {

namespace {

// Stand in for a host or port that the system settings leave out although the proxy is enabled.
constexpr std::string_view kSystemDefaultHost = "127.0.0.1";
constexpr std::string_view kSystemDefaultPort = "7890";
constexpr auto kProbeTimeout = std::chrono::milliseconds(100);

// The first set variable of the pair decides; an empty value yields nothing.
// A value that is not UTF-8 counts as unset.
std::optional<std::string> read_pair(std::string_view upper, std::string_view lower_name) {
  // With HTTP_PROXY set to "" and http_proxy to a URL the result is none: the empty first value
  // ends the search.
  for (auto name : {upper, lower_name}) {
    auto value = env::get(name);
    if (!value || !is_valid_utf8(*value)) continue;
    if (value->empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::string no_proxy_or_default() {
  // An empty variable reads as none, so it gets the default list as well.
  return read_pair("NO_PROXY", "no_proxy").value_or(std::string(kDefaultNoProxy));
}

std::optional<ProxyConfig> from_environment() {
  auto http = read_pair("HTTP_PROXY", "http_proxy");
  // The HTTP pair alone decides; with just HTTPS_PROXY set, detection goes on to the next source.
  if (!http) return std::nullopt;
  ProxyConfig c{*http, read_pair("HTTPS_PROXY", "https_proxy").value_or(*http), no_proxy_or_default(),
                "environment"};
  spdlog::debug("Proxy already set in environment source={}", c.source);
  return c;
}

// The views point into the caller's text, which must outlive them. "a\r\nb\n" gives "a" and "b":
// the carriage return goes with its newline, and a final newline adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// "  HTTPPort : 7890": the first line whose trimmed text is the key followed by
// optional blanks and ":"; its value after the first ":", trimmed. Empty is absent.
std::optional<std::string> scutil_value(const std::vector<std::string_view>& lines, std::string_view key) {
  for (auto line : lines) {
    auto t = trim_ascii(line);
    if (!t.starts_with(key)) continue;
    // Rejects a longer key that merely begins with this one.
    if (!trim_ascii(t.substr(key.size())).starts_with(':')) continue;
    // Cuts at the first colon, so a value with colons of its own, such as an IPv6 address, stays
    // whole.
    auto value = trim_ascii(line.substr(line.find(':') + 1));
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<ProxyConfig> from_system_settings() {
  SpawnOptions opts;
  opts.argv = {"scutil", "--proxy"};
  auto run = run_capture(opts);
  if (!run) return std::nullopt;  // not installed (every platform but macOS)
  if (!run->status.success()) {
    spdlog::warn("scutil --proxy exited with non-zero status");
    return std::nullopt;
  }
  Utf8ChunkDecoder decoder;
  std::string text = decoder.decode(run->out) + decoder.flush();
  auto lines = split_lines(text);
  // "HTTPSEnable : 1" does not match the prefix, so an HTTPS proxy enabled alone is not picked up
  // here.
  bool enabled = std::any_of(lines.begin(), lines.end(), [](std::string_view line) {
    return trim_ascii(line).starts_with("HTTPEnable") && line.find(": 1") != std::string_view::npos;
  });
  if (!enabled) return std::nullopt;

  std::string host = scutil_value(lines, "HTTPProxy").value_or(std::string(kSystemDefaultHost));
  std::string port = scutil_value(lines, "HTTPPort").value_or(std::string(kSystemDefaultPort));
  std::string https_host = scutil_value(lines, "HTTPSProxy").value_or(host);
  std::string https_port = scutil_value(lines, "HTTPSPort").value_or(port);
  ProxyConfig c{"http://" + host + ":" + port, "http://" + https_host + ":" + https_port, no_proxy_or_default(),
                "scutil"};
  spdlog::info("Proxy detected via macOS system proxy source={} http={}", c.source,
               strip_url_userinfo(c.http_proxy));
  return c;
}

// Ports are tried one after another and the first open one wins, so the table's order is the
// priority. A silent port costs up to 100 ms, about 0.7 s for the seven default entries.
std::optional<ProxyConfig> from_port_probe(std::span<const ProxyProbe> table) {
  for (const auto& probe : table) {
    if (!is_port_open(probe.port)) continue;
    std::string url = std::string(probe.scheme) + "://127.0.0.1:" + std::to_string(probe.port);
    ProxyConfig c{url, url, no_proxy_or_default(), "port-probe:" + std::to_string(probe.port)};
    spdlog::info("Proxy detected via local port probe source={} http={}", c.source, c.http_proxy);
    return c;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ProxyConfig> detect_proxy() { return detect_proxy(kProxyProbeTable); }

std::optional<ProxyConfig> detect_proxy(std::span<const ProxyProbe> probe_table) {
  if (auto c = from_environment()) return c;
  if (auto c = from_system_settings()) return c;
  return from_port_probe(probe_table);
}

std::optional<ProxyConfig> detect_proxy_cached() {
  // Built once, on the first call, even when several threads arrive together. The lambda picks the
  // overload without arguments.
  static ProxyCache cache([] { return detect_proxy(); }, [] { return ProxyCache::Clock::now(); });
  return cache.get();
}

bool is_port_open(std::uint16_t port) {
  // Non-blocking, so that the wait is bounded by poll below and not by the system's own connect
  // timeout.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool open = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    open = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    // The socket turns writable on a refused connection too, so SO_ERROR has to confirm success. A
    // timeout or an interrupted poll counts as closed.
    open = ::poll(&p, 1, static_cast<int>(kProbeTimeout.count())) == 1 &&
           ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
  }
  ::close(fd);
  return open;
}

std::optional<std::uint16_t> parse_proxy_port(std::string_view url) {
  auto colon = url.rfind(':');
  auto digits = colon == std::string_view::npos ? url : url.substr(colon + 1);
  // std::from_chars does not accept a leading plus.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint16_t port = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // A number such as 70000 passes the digit check but overflows 16 bits and is rejected here.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return port;
}

void apply_proxy_to_process_env(const ProxyConfig& config) {
  // Both spellings are set because programs differ in which one they read.
  env::set("HTTP_PROXY", config.http_proxy);
  env::set("http_proxy", config.http_proxy);
  env::set("HTTPS_PROXY", config.https_proxy);
  env::set("https_proxy", config.https_proxy);
  auto existing = read_pair("NO_PROXY", "no_proxy");
  // The user's own entries come first. When the configuration was itself read from the
  // environment, the merge adds nothing.
  std::string no_proxy = existing ? merge_no_proxy(*existing, config.no_proxy) : config.no_proxy;
  env::set("NO_PROXY", no_proxy);
  env::set("no_proxy", no_proxy);
  // Proxy URLs may carry "user:password@"; it never reaches the log.
  spdlog::info("Proxy environment variables applied to process http_proxy={} https_proxy={} source={}",
               strip_url_userinfo(config.http_proxy), strip_url_userinfo(config.https_proxy), config.source);
}

// Merging "A, b" with "a,c" gives "A,b,c": the case is ignored in comparing, and the first
// spelling is kept.
std::string merge_no_proxy(std::string_view existing, std::string_view extra) {
  auto pieces = [](std::string_view list) {
    std::vector<std::string> out;
    while (true) {
      auto comma = list.find(',');
      out.emplace_back(trim_ascii(list.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    return out;
  };
  auto kept = pieces(existing);
  std::vector<std::string> kept_lower;
  for (const auto& p : kept) kept_lower.push_back(ascii_lower(p));
  for (auto& p : pieces(extra)) {
    auto l = ascii_lower(p);
    if (std::find(kept_lower.begin(), kept_lower.end(), l) != kept_lower.end()) continue;
    // Remembered at once, so a piece repeated within `extra` is added a single time.
    kept_lower.push_back(std::move(l));
    kept.push_back(std::move(p));
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += ',';
    out += kept[i];
  }
  return out;
}

// The clock is passed in, so expiry can be tested without waiting.
ProxyCache::ProxyCache(Detect detect, Now now, std::chrono::seconds lifetime)
    : detect_(std::move(detect)), now_(std::move(now)), lifetime_(lifetime) {}

std::optional<ProxyConfig> ProxyCache::get() {
  {
    // The age is cut to whole seconds: with a lifetime of 30, an entry 29.9 s old still serves and
    // one of 30 s does not.
    std::lock_guard lock(mu_);
    if (entry_ &&
        std::chrono::duration_cast<std::chrono::seconds>(now_() - entry_->detected_at) < lifetime_)
      return entry_->result;
  }
  auto result = detect_();
  std::lock_guard lock(mu_);
  // The time is taken after detection, so a slow search does not use up the lifetime. An Entry
  // with an empty result means that no proxy was found, unlike an empty entry_, which means
  // nothing has been detected yet.
  entry_ = Entry{now_(), result};
  return result;
}

}  // namespace zq::utils
