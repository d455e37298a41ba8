// The machine's addresses as the network routes show them: the primary one
// (of the routing table's default route; no packet is sent) first, then
// every interface's address in the platform's order, loopback left out and
// each text once. The queries sit behind a probe that tests replace. Pure
// apart from the probe; thread-safe.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zq::utils {

struct AddressProbe {
  // The primary address's text; none when it cannot be told.
  std::function<std::optional<std::string>()> primary;
  // Every interface address's text (IPv4 dotted, IPv6 as RFC 5952), IPv4 and IPv6.
  std::function<std::vector<std::string>()> interfaces;

  static AddressProbe system();
};

std::vector<std::string> collect_local_ips(const AddressProbe& probe);

}  // namespace zq::utils
