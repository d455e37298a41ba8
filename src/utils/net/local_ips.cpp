/*
 * Lists the machine's IP addresses as text from two sources: the kernel's routing table names the
 * interface of the default route, and getifaddrs supplies the addresses. AddressProbe::system()
 * bundles both queries, and collect_local_ips merges their results, primary first. A failed query
 * shows up as missing addresses, not as an error.
 */
#include "utils/net/local_ips.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>

namespace zq::utils {

namespace {

// The text has no scope, so a link-local IPv6 address comes without its interface. Families other
// than IPv4 and IPv6 give none.
std::optional<std::string> local_ips_text(const sockaddr* addr) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (addr->sa_family == AF_INET) {
    if (!::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, buf, sizeof buf)) return std::nullopt;
  } else if (addr->sa_family == AF_INET6) {
    if (!::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, buf, sizeof buf))
      return std::nullopt;
  } else {
    return std::nullopt;
  }
  return std::string(buf);
}

// (interface name, IPv4 or IPv6, address text) of every interface address.
struct LocalIpsEntry {
  std::string interface;
  int family;
  std::string text;
};

std::vector<LocalIpsEntry> local_ips_entries() {
  std::vector<LocalIpsEntry> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface without an address is listed with a null pointer.
    if (!a->ifa_addr) continue;
    if (auto text = local_ips_text(a->ifa_addr)) out.push_back({a->ifa_name, a->ifa_addr->sa_family, std::move(*text)});
  }
  ::freeifaddrs(list);
  return out;
}

// The interface of the IPv4 default route with the lowest metric, from the
// kernel's routing table.
std::optional<std::string> local_ips_default_interface() {
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);  // the column names
  std::optional<std::string> best;
  unsigned long best_metric = std::numeric_limits<unsigned long>::max();
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
    if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
    if (destination != "00000000" || mask != "00000000") continue;
    unsigned long m = 0;
    if (std::from_chars(metric.data(), metric.data() + metric.size(), m).ec != std::errc()) continue;
    // Strictly lower, so of two routes with equal metrics the first listed stays.
    if (m < best_metric) {
      best_metric = m;
      best = iface;
    }
  }
  return best;
}

// Takes the first IPv4 address of that interface; none if it has only IPv6.
std::optional<std::string> local_ips_primary() {
  auto iface = local_ips_default_interface();
  if (!iface) return std::nullopt;
  for (auto& e : local_ips_entries())
    if (e.interface == *iface && e.family == AF_INET) return std::move(e.text);
  return std::nullopt;
}

std::vector<std::string> local_ips_interfaces() {
  std::vector<std::string> out;
  for (auto& e : local_ips_entries()) out.push_back(std::move(e.text));
  return out;
}

bool local_ips_is_loopback(const std::string& text) {
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace

AddressProbe AddressProbe::system() { return {local_ips_primary, local_ips_interfaces}; }

std::vector<std::string> collect_local_ips(const AddressProbe& probe) {
  std::vector<std::string> out;
  if (probe.primary)
    if (auto primary = probe.primary()) out.push_back(std::move(*primary));
  if (!probe.interfaces) return out;
  for (auto& text : probe.interfaces()) {
    if (local_ips_is_loopback(text)) continue;
    // Drops the primary's second appearance, since the interface list normally contains it too.
    if (std::find(out.begin(), out.end(), text) != out.end()) continue;
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace zq::utils
