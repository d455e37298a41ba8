/*
 * Finds a port by opening a listening socket on it, so a successful bind and listen is itself the
 * proof that the port was free. choose_port tries the preferred port, then the fallback range
 * upwards, then port 0, and hands back the first socket that listens. That socket travels as a raw
 * descriptor inside a ReservedListener, which closes it on destruction unless take() has passed it
 * on.
 */
#include "desktop/port_choice.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <spdlog/spdlog.h>

#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <utility>

namespace zq::desktop {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// A listener on host:port, with the port it got; nothing when no address binds.
std::optional<ChosenPort> try_listen(std::string_view host, std::uint16_t port) {
  // The resolver and acceptors need a context, but the calls here are synchronous, so it is never
  // run and can die with the function.
  asio::io_context io;
  tcp::resolver resolver(io);
  boost::system::error_code ec;
  auto endpoints = resolver.resolve(std::string(host), std::to_string(port),
                                    tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  // A host that does not resolve gives the same empty result as a busy port.
  if (ec) return std::nullopt;
  for (const auto& entry : endpoints) {
    tcp::acceptor acceptor(io);
    acceptor.open(entry.endpoint().protocol(), ec);
    // Lets a port bind again while old connections on it are still in TIME_WAIT.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(entry.endpoint(), ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) continue;
    // Asks the socket instead of echoing `port`: after a bind to port 0 the system has picked the
    // number.
    auto local = acceptor.local_endpoint(ec);
    if (ec) throw std::runtime_error("Failed to get local address");
    // Detaches the descriptor, since the acceptor's destructor would otherwise close the socket on
    // return.
    const int fd = acceptor.release(ec);
    if (ec) throw std::runtime_error("Failed to keep the listening socket");
    return ChosenPort{local.port(), std::make_shared<ReservedListener>(fd)};
  }
  return std::nullopt;
}

// A listener on a port the system assigns.
ChosenPort assigned_listener(std::string_view host) {
  auto assigned = try_listen(host, 0);
  if (!assigned) throw std::runtime_error("Failed to bind to address");
  return std::move(*assigned);
}

}  // namespace

ReservedListener::~ReservedListener() {
  if (fd_ >= 0) ::close(fd_);
}

// Leaves -1 behind so that the destructor skips its close; from here the caller owns the
// descriptor.
int ReservedListener::take() { return std::exchange(fd_, -1); }

bool port_is_free(std::string_view host, std::uint16_t port) { return try_listen(host, port).has_value(); }

// The temporary's listener closes before the caller gets the number, so the port is no longer
// reserved.
std::uint16_t os_assigned_port(std::string_view host) { return assigned_listener(host).port; }

ChosenPort choose_port(std::string_view host, std::uint16_t preferred, std::uint16_t fallback_first,
                       std::uint16_t fallback_last) {
  if (auto chosen = try_listen(host, preferred)) {
    spdlog::info("Using preferred port {}", preferred);
    return std::move(*chosen);
  }
  spdlog::warn("Preferred port {} is busy, scanning fallback range {}-{}", preferred, fallback_first, fallback_last);
  // The counter is wider than the port type: with fallback_last at 65535, a 16-bit counter would
  // wrap to 0 and never leave the loop.
  for (unsigned p = fallback_first; p <= fallback_last; ++p) {
    if (auto chosen = try_listen(host, static_cast<std::uint16_t>(p))) {
      spdlog::info("Found available port {} in fallback range", p);
      return std::move(*chosen);
    }
  }
  spdlog::warn("All ports in range {}-{} busy, using OS-assigned port", preferred, fallback_last);
  auto assigned = assigned_listener(host);
  spdlog::warn("OS assigned port: {}", assigned.port);
  return assigned;
}

}  // namespace zq::desktop
