/*
 * Times a HEAD request to each of two registries and picks the region from the results.
 * detect_region runs both probes through probe_latency and passes the times to decide_region,
 * where an empty optional stands for an endpoint that gave no usable answer.
 */
#include "services/app/setup/network.h"

#include "utils/async/runtime.h"
#include "utils/net/http_client.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <spdlog/spdlog.h>

#include <functional>

namespace zq::services::setup::network {

using boost::asio::awaitable;
using namespace boost::asio::experimental::awaitable_operators;

awaitable<std::optional<std::uint64_t>> probe_latency(std::string url, std::chrono::milliseconds timeout) {
  // Refers to url and timeout in the coroutine's frame, which stays alive until the blocking call
  // has been awaited.
  std::function<std::optional<std::uint64_t>()> work = [&]() -> std::optional<std::uint64_t> {
    utils::http::Request req;
    req.method = "HEAD";
    req.url = url;
    req.timeout = timeout;
    const auto start = std::chrono::steady_clock::now();
    auto res = utils::http::send(req);
    if (!res || res->status < 200 || res->status > 399) return std::nullopt;
    // Fractions are cut off, so 40.2 ms and 40.9 ms both become 40 and count as a tie.
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  };
  auto op = utils::run_blocking(std::move(work));
  co_return co_await std::move(op);
}

NetworkRegion decide_region(std::optional<std::uint64_t> china_ms, std::optional<std::uint64_t> overseas_ms) {
  if (china_ms && overseas_ms) {
    spdlog::info("Network region detection: China {}ms, Overseas {}ms", *china_ms, *overseas_ms);
    // With 80 and 120 the answer is CHINA; with 80 and 80 it is OVERSEAS, since the comparison is
    // strict.
    return *china_ms < *overseas_ms ? NetworkRegion::CHINA : NetworkRegion::OVERSEAS;
  }
  if (china_ms) {
    spdlog::info("Only China endpoint reachable, assuming China region");
    return NetworkRegion::CHINA;
  }
  if (overseas_ms) {
    spdlog::info("Only overseas endpoint reachable, assuming Overseas region");
    return NetworkRegion::OVERSEAS;
  }
  spdlog::warn("Both endpoints unreachable, network region unknown");
  return NetworkRegion::UNKNOWN;
}

awaitable<NetworkRegion> detect_region(SetupSettings settings) {
  // The mirror goes first to match decide_region's parameters. Both values have the same type, so
  // swapping them would compile and reverse the region.
  auto both = probe_latency(settings.npm_mirror + "/-/ping", kProbeTimeout) &&
              probe_latency(settings.npm_registry + "/-/ping", kProbeTimeout);
  auto [china, overseas] = co_await std::move(both);
  co_return decide_region(china, overseas);
}

}  // namespace zq::services::setup::network
