#include "p2p/quic_peer_transport.h"

#include "p2p/quic/connection.h"
#include "p2p/quic/identity.h"
#include "utils/async/runtime.h"
#include "utils/text/redact.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2.h>
#include <spdlog/spdlog.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

namespace zq::p2p {

namespace {

using boost::asio::awaitable;
using boost::asio::use_awaitable;
using quic::udp;
constexpr auto kTransportTuple = boost::asio::as_tuple(use_awaitable);

constexpr std::size_t kTransportBroadcastCapacity = 256;
constexpr std::size_t kTransportCidLen = 18;
// Half-open and open connections an endpoint holds at most; half-open
// incoming ones from one source address, and how long their handshake may
// take (a LAN handshake takes milliseconds).
constexpr std::size_t kTransportMaxConnections = 256;
constexpr std::size_t kTransportHalfOpenPerSource = 4;
constexpr std::chrono::milliseconds kTransportIncomingHandshake{3'000};
// How long a Retry token proves its source's address.
constexpr std::chrono::milliseconds kTransportRetryTokenLifetime{10'000};
// The address book: peers kept at most (admitted ones always), and addresses per peer.
constexpr std::size_t kTransportBookPeers = 256;
constexpr std::size_t kTransportBookAddresses = 8;
// A failed incoming attempt is logged at most this often; the rest are counted.
constexpr std::chrono::seconds kTransportWarnEvery{10};
// How an endpoint closes a proven key its user has not linked. It travels in
// an application close, which only the handshake's keys can send.
constexpr const char* kTransportNotAdmitted = "not admitted";

bool refused_until_linked(const P2pError& error) {
  const auto* failed = std::get_if<P2pError::ConnectionFailed>(&error.kind);
  return failed && failed->reason == kTransportNotAdmitted;
}
constexpr std::size_t kTransportDatagramBuffer = 65'536;

std::string transport_cid_key(const std::uint8_t* data, std::size_t len) {
  return std::string(reinterpret_cast<const char*>(data), len);
}

// An endpoint id as the registry writes it, from the text a caller gave.
std::expected<std::string, std::string> transport_parse_peer_id(std::string_view text) {
  if (text.size() != 64) return std::unexpected("expected 64 hexadecimal digits, got " + std::to_string(text.size()) + " characters");
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::unexpected("invalid hexadecimal digit");
  }
  return out;
}

// Why a relay address is unusable, or nothing when it reads as one.
std::optional<std::string> transport_relay_url_error(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return "relative URL without a base";
  const auto scheme = url.substr(0, sep);
  if (scheme != "http" && scheme != "https") return "unsupported scheme: " + std::string(scheme);
  auto rest = url.substr(sep + 3);
  const auto host = rest.substr(0, rest.find_first_of("/?#"));
  const auto at = host.rfind('@');
  if ((at == std::string_view::npos ? host : host.substr(at + 1)).empty()) return "empty host";
  for (char c : url)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return "invalid character in URL";
  return std::nullopt;
}

}  // namespace

struct QuicPeerTransport::Core final : quic::ConnectionHost, std::enable_shared_from_this<Core> {
  // One outgoing attempt across the addresses the book knows.
  struct Dial {
    explicit Dial(const quic::Strand& strand) : wake(strand) {}
    boost::asio::steady_timer wake;
    std::vector<std::shared_ptr<quic::Connection>> attempts;
    int pending = 0;
    std::shared_ptr<quic::Connection> winner;
    std::string reason = "no usable address";
  };

  Core(boost::asio::any_io_executor ex, P2pConfig c, EndpointOptions o)
      : strand(boost::asio::make_strand(ex)),
        socket(strand),
        loop_done(strand),
        config(std::move(c)),
        options(std::move(o)) {
    loop_done.expires_at(boost::asio::steady_timer::time_point::max());
  }

  quic::Strand strand;
  udp::socket socket;
  boost::asio::steady_timer loop_done;  // cancelled when the receive loop ends
  const P2pConfig config;
  const EndpointOptions options;
  std::unique_ptr<quic::Identity> identity;
  std::array<std::uint8_t, 32> retry_secret{};  // the key of this endpoint's Retry tokens
  udp::endpoint local;
  std::atomic<bool> shutting_down{false};

  // Owned by the strand.
  bool loop_running = false;
  std::unordered_map<std::string, quic::Connection*> routes;  // connection id -> connection in `live`
  std::unordered_map<quic::Connection*, std::shared_ptr<quic::Connection>> live;
  std::unordered_map<std::string, std::shared_ptr<quic::Connection>> registry;  // proved peer id

  // What connected_peers lists; written with the registry.
  mutable std::mutex snapshot_mutex;
  std::vector<std::string> snapshot;
  // The address book and the admitted set.
  mutable std::mutex book_mutex;
  std::map<std::string, std::vector<PeerAddress>> book;
  std::set<std::string> admitted;        // linked: kept until disconnected
  std::multiset<std::string> dialing;    // being linked: an incoming attempt of theirs may meet ours
  // The failed-accept warning's pace; owned by the strand.
  std::chrono::steady_clock::time_point last_accept_warning{};
  std::size_t unwarned_accept_failures = 0;
  // Emptied by shutdown, which closes the channel for every receiver.
  std::mutex broadcast_mutex;
  std::unique_ptr<utils::Broadcast<IncomingMessage>> broadcast;

  quic::ConnectionSettings connection_settings() const {
    // The dial's own limit ends an outgoing attempt; QUIC's handshake limit
    // only backs it up.
    return {config.alpn, options.idle_timeout, std::chrono::milliseconds(config.connect_timeout_ms) + std::chrono::seconds(1)};
  }
  quic::ConnectionSettings incoming_settings() const {
    return {config.alpn, options.idle_timeout, kTransportIncomingHandshake};
  }

  // One line per kTransportWarnEvery at most, however many attempts fail.
  void warn_failed_accept(const std::string& reason) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_accept_warning < kTransportWarnEvery) {
      ++unwarned_accept_failures;
      return;
    }
    if (unwarned_accept_failures)
      spdlog::warn("failed to accept connection: {} ({} more since the last warning)", reason, unwarned_accept_failures);
    else
      spdlog::warn("failed to accept connection: {}", reason);
    last_accept_warning = now;
    unwarned_accept_failures = 0;
  }

  std::size_t half_open_from(const udp::endpoint& source) const {
    std::size_t n = 0;
    for (const auto& [ptr, conn] : live)
      if (!conn->is_client() && conn->state() == quic::Connection::State::handshaking &&
          conn->remote().address() == source.address())
        ++n;
    return n;
  }

  void update_snapshot() {
    std::vector<std::string> ids;
    ids.reserve(registry.size());
    for (const auto& [id, conn] : registry) ids.push_back(id);
    std::lock_guard lock(snapshot_mutex);
    snapshot = std::move(ids);
  }

  void register_connection(const std::shared_ptr<quic::Connection>& conn) {
    conn->registered = true;
    auto& slot = registry[conn->peer_id()];
    auto previous = std::exchange(slot, conn);
    update_snapshot();
    if (previous && previous != conn) previous->close(0, "replaced");
    conn->grant_streams();
  }

  bool admitted_id(const std::string& id) const {
    std::lock_guard lock(book_mutex);
    return admitted.contains(id) || dialing.contains(id);
  }

  // ---- ConnectionHost ----

  void send_datagram(const udp::endpoint& to, std::span<const std::uint8_t> packet) override {
    boost::system::error_code ec;
    socket.send_to(boost::asio::buffer(packet.data(), packet.size()), to, 0, ec);
    if (ec) spdlog::trace("udp send to {} failed: {}", to.address().to_string(), ec.message());
  }

  void route_cid(const ngtcp2_cid& cid, quic::Connection& conn) override {
    routes[transport_cid_key(cid.data, cid.datalen)] = &conn;
  }

  void unroute_cid(const ngtcp2_cid& cid) override { routes.erase(transport_cid_key(cid.data, cid.datalen)); }

  void on_established(quic::Connection& conn) override {
    if (conn.is_client()) {
      auto* dial = static_cast<Dial*>(conn.dial_tag);
      if (!dial) {
        conn.close(0, "dial abandoned");
      } else if (dial->winner) {
        conn.close(0, "superseded");
      } else {
        dial->winner = live.at(&conn);
        dial->wake.cancel();
      }
      return;
    }
    // Deny by default: only a key the local user linked is kept, and no
    // stream of any other is granted, so nothing of it is read.
    if (shutting_down || !admitted_id(conn.peer_id())) {
      spdlog::debug("refused connection from a peer not admitted peer_id={}", conn.peer_id());
      conn.close(0, kTransportNotAdmitted);
      return;
    }
    spdlog::info("accepted incoming connection peer_id={}", conn.peer_id());
    register_connection(live.at(&conn));
  }

  void on_frame(quic::Connection& conn, Frame frame) override {
    std::lock_guard lock(broadcast_mutex);
    if (broadcast) broadcast->send(IncomingMessage{conn.peer_id(), std::move(frame)});
  }

  void on_stream_error(quic::Connection& conn, const P2pError& error) override {
    spdlog::debug("read frame error: {} peer_id={}", error.to_string(), conn.peer_id());
  }

  void on_closed(quic::Connection& conn, const std::string& reason) override {
    if (auto* dial = static_cast<Dial*>(conn.dial_tag)) {
      if (dial->winner.get() != &conn) --dial->pending;
      dial->reason = reason;
      if (dial->pending == 0 || dial->winner.get() == &conn) dial->wake.cancel();
    }
    if (conn.registered) {
      spdlog::debug("recv stream closed: {} peer_id={}", reason, conn.peer_id());
      auto it = registry.find(conn.peer_id());
      // Only this connection's own entry: a newer one may hold the id.
      if (it != registry.end() && it->second.get() == &conn) {
        registry.erase(it);
        update_snapshot();
      }
    } else if (!conn.is_client() && conn.state() != quic::Connection::State::established && reason != std::string("closed locally: ") + kTransportNotAdmitted) {
      warn_failed_accept(reason);
    }
  }

  void on_finished(quic::Connection& conn) override { live.erase(&conn); }

  // ---- the receive loop ----

  void handle_datagram(std::span<const std::uint8_t> packet, const udp::endpoint& from) {
    ngtcp2_version_cid vc;
    if (ngtcp2_pkt_decode_version_cid(&vc, packet.data(), packet.size(), kTransportCidLen) < 0) return;
    auto route = routes.find(transport_cid_key(vc.dcid, vc.dcidlen));
    if (route != routes.end()) {
      auto conn = live.at(route->second);
      conn->on_datagram(packet, from);
      return;
    }
    if (shutting_down) return;
    ngtcp2_pkt_hd hd;
    if (ngtcp2_accept(&hd, packet.data(), packet.size()) != 0) return;
    // No state for a source until it proves its address by echoing a Retry
    // token; a spoofed or flooding source costs one small answer each.
    auto original_dcid = quic::validated_original_dcid(hd, from, retry_secret, kTransportRetryTokenLifetime);
    if (!original_dcid) {
      if (hd.token.len == 0)
        if (auto retry = quic::retry_packet(hd, from, retry_secret)) send_datagram(from, *retry);
      return;
    }
    if (live.size() >= kTransportMaxConnections || half_open_from(from) >= kTransportHalfOpenPerSource) return;
    auto conn = quic::Connection::server(*this, strand, *identity, incoming_settings(), local, from, hd, *original_dcid);
    if (!conn) {
      warn_failed_accept(conn.error());
      return;
    }
    live.emplace(conn->get(), *conn);
    (*conn)->on_datagram(packet, from);
  }

  // ---- operations, on the strand ----

  std::optional<udp::endpoint> endpoint_for(const PeerAddress& address) const {
    boost::system::error_code ec;
    auto ip = boost::asio::ip::make_address(address.host, ec);
    if (ec) return std::nullopt;
    if (local.address().is_v6() && ip.is_v4())
      ip = boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, ip.to_v4());
    if (local.address().is_v4() && ip.is_v6()) {
      if (!ip.to_v6().is_v4_mapped()) return std::nullopt;
      ip = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, ip.to_v6());
    }
    return udp::endpoint(ip, address.port);
  }

  awaitable<Result> connect(std::string peer_id) {
    auto key = transport_parse_peer_id(peer_id);
    if (!key) co_return std::unexpected(P2pError::ConnectionFailed{peer_id, "invalid peer address: " + key.error()});
    if (shutting_down) co_return std::unexpected(P2pError::ConnectionFailed{peer_id, "endpoint closed"});
    std::vector<PeerAddress> addresses;
    {
      std::lock_guard lock(book_mutex);
      if (auto it = book.find(*key); it != book.end()) addresses = it->second;
      // With nowhere to dial, the link waits for the peer to dial in. A dial
      // admits the key while it runs (so that two users linking to each other
      // at once meet) and for good once it holds, or once the peer proved its
      // key and refused us only for want of its own user's link: that user's
      // link then dials in and must be let in.
      if (addresses.empty()) admitted.insert(*key);
      else dialing.insert(*key);
    }
    if (addresses.empty()) co_return std::unexpected(P2pError::ConnectionFailed{peer_id, "no known address for peer"});
    auto dialling = dial_peer(*key, peer_id, std::move(addresses));
    auto linked = co_await std::move(dialling);
    std::lock_guard lock(book_mutex);
    dialing.erase(dialing.find(*key));
    if (!linked && !registry.contains(*key)) {
      if (refused_until_linked(linked.error())) admitted.insert(*key);
      co_return linked;
    }
    admitted.insert(*key);  // linked: ours held, or theirs came in while we dialled
    co_return Result{};
  }

  // One attempt per known address; the first to prove `key` wins.
  awaitable<Result> dial_peer(std::string key, std::string peer_id, std::vector<PeerAddress> addresses) {
    auto dial = std::make_shared<Dial>(strand);
    for (const auto& address : addresses) {
      auto remote = endpoint_for(address);
      if (!remote) continue;
      auto conn = quic::Connection::client(*this, strand, *identity, connection_settings(), local, *remote, key);
      if (!conn) {
        dial->reason = conn.error();
        continue;
      }
      (*conn)->dial_tag = dial.get();
      live.emplace(conn->get(), *conn);
      dial->attempts.push_back(*conn);
      ++dial->pending;
    }
    bool timed_out = false;
    if (!dial->winner && dial->pending > 0) {
      dial->wake.expires_after(std::chrono::milliseconds(config.connect_timeout_ms));
      auto [ec] = co_await dial->wake.async_wait(kTransportTuple);
      timed_out = !ec;
    }
    for (auto& attempt : dial->attempts) {
      attempt->dial_tag = nullptr;
      if (attempt != dial->winner) attempt->close(0, "superseded");
    }
    if (dial->winner && dial->winner->state() == quic::Connection::State::established) {
      spdlog::info("connected to peer peer_id={}", dial->winner->peer_id());
      register_connection(dial->winner);
      co_return Result{};
    }
    if (timed_out && !dial->winner) co_return std::unexpected(P2pError::Timeout{config.connect_timeout_ms});
    co_return std::unexpected(P2pError::ConnectionFailed{peer_id, dial->reason});
  }

  awaitable<Result> disconnect(std::string peer_id) {
    {
      std::lock_guard lock(book_mutex);
      admitted.erase(peer_id);
    }
    auto it = registry.find(peer_id);
    if (it == registry.end()) co_return std::unexpected(P2pError::PeerNotFound{peer_id});
    auto conn = std::move(it->second);
    registry.erase(it);
    update_snapshot();
    conn->close(0, "disconnect");
    spdlog::info("disconnected peer peer_id={}", peer_id);
    co_return Result{};
  }

  awaitable<Result> send(std::string peer_id, std::vector<std::uint8_t> bytes) {
    auto it = registry.find(peer_id);
    if (it == registry.end()) co_return std::unexpected(P2pError::PeerNotFound{peer_id});
    auto conn = it->second;
    // A close asked for meanwhile waits until this send is queued.
    conn->begin_send();
    for (;;) {
      auto sent = conn->try_send_stream(bytes);
      if (!sent) {
        conn->end_send();
        co_return std::unexpected(sent.error());
      }
      if (sent->has_value()) break;
      co_await conn->credit_signal().async_wait(kTransportTuple);
    }
    conn->end_send();
    co_return Result{};
  }

  awaitable<void> shutdown_endpoint() {
    auto open = std::exchange(registry, {});
    update_snapshot();
    for (auto& [id, conn] : open) {
      conn->close(0, "shutdown");
      spdlog::debug("closed connection peer_id={}", id);
    }
    std::vector<std::shared_ptr<quic::Connection>> rest;
    for (auto& [ptr, conn] : live) rest.push_back(conn);
    for (auto& conn : rest) conn->close(0, "shutdown");
    // Closing connections answer their peers for a short while; wait about
    // a second for them at most.
    boost::asio::steady_timer tick(strand);
    for (int i = 0; i < 50 && !live.empty(); ++i) {
      tick.expires_after(std::chrono::milliseconds(20));
      co_await tick.async_wait(kTransportTuple);
    }
    drop_everything();
    if (loop_running) co_await loop_done.async_wait(kTransportTuple);
    std::lock_guard lock(broadcast_mutex);
    broadcast.reset();
  }

  void drop_everything() {
    std::vector<std::shared_ptr<quic::Connection>> rest;
    for (auto& [ptr, conn] : live) rest.push_back(conn);
    for (auto& conn : rest) conn->abandon();
    registry.clear();
    update_snapshot();
    routes.clear();
    live.clear();
    boost::system::error_code ec;
    socket.close(ec);
  }
};

namespace {

awaitable<void> transport_receive_loop(std::shared_ptr<QuicPeerTransport::Core> core) {
  std::vector<std::uint8_t> buffer(kTransportDatagramBuffer);
  udp::endpoint from;
  for (;;) {
    auto [ec, n] = co_await core->socket.async_receive_from(boost::asio::buffer(buffer), from, kTransportTuple);
    if (ec == boost::asio::error::connection_refused || ec == boost::asio::error::connection_reset) continue;
    if (ec) {
      if (!core->shutting_down) spdlog::error("accept loop: endpoint closed");
      break;
    }
    core->handle_datagram(std::span<const std::uint8_t>(buffer.data(), n), from);
  }
  spdlog::debug("accept loop exited");
  core->loop_running = false;
  core->loop_done.cancel();
}

}  // namespace

std::string default_alpn() { return "zelqo/p2p/1"; }

QuicPeerTransport::QuicPeerTransport(std::shared_ptr<Core> core) : core_(std::move(core)) {}

QuicPeerTransport::~QuicPeerTransport() {
  if (core_->shutting_down.exchange(true)) return;
  boost::asio::post(core_->strand, [core = core_] {
    core->drop_everything();
    std::lock_guard lock(core->broadcast_mutex);
    core->broadcast.reset();
  });
}

awaitable<std::expected<std::shared_ptr<QuicPeerTransport>, P2pError>> QuicPeerTransport::create(
    boost::asio::any_io_executor executor, P2pConfig config, EndpointOptions options) {
  auto core = std::make_shared<Core>(executor, std::move(config), std::move(options));
  if (core->config.relay_url) {
    if (auto e = transport_relay_url_error(*core->config.relay_url)) {
      spdlog::warn("invalid relay_url, falling back to default relay e={}", *e);
    } else {
      // This build dials direct addresses only: nothing goes to a relay.
      spdlog::warn("relay servers are not supported in this build; peers are dialled directly relay_url={}",
                   utils::strip_url_userinfo(*core->config.relay_url));
    }
  }
  auto identity = quic::Identity::create(&quic::Connection::on_verify);
  if (!identity) co_return std::unexpected(P2pError::Transport{"creating the endpoint identity failed: " + identity.error()});
  core->identity = std::move(*identity);
  if (gnutls_rnd(GNUTLS_RND_KEY, core->retry_secret.data(), core->retry_secret.size()) != 0)
    co_return std::unexpected(P2pError::Transport{"creating the endpoint's Retry key failed"});

  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(core->options.bind_address, ec);
  if (ec) co_return std::unexpected(P2pError::Transport{"binding the endpoint failed: invalid address " + core->options.bind_address});
  const udp::endpoint at(address, 0);
  core->socket.open(at.protocol(), ec);
  if (!ec && address.is_v6() && address.is_unspecified()) core->socket.set_option(boost::asio::ip::v6_only(false), ec);
  if (!ec) core->socket.bind(at, ec);
  if (!ec) core->local = core->socket.local_endpoint(ec);
  if (ec) co_return std::unexpected(P2pError::Transport{"binding the endpoint failed: " + ec.message()});

  core->broadcast = std::make_unique<utils::Broadcast<IncomingMessage>>(kTransportBroadcastCapacity);
  core->loop_running = true;
  utils::spawn(core->strand, transport_receive_loop(core), "peer transport receive loop");
  spdlog::info("peer transport started local_id={}", core->identity->id());
  co_return std::shared_ptr<QuicPeerTransport>(new QuicPeerTransport(core));
}

awaitable<Transport::Result> QuicPeerTransport::connect_to_peer(std::string peer_id) {
  auto core = core_;
  co_return co_await boost::asio::co_spawn(core->strand, core->connect(std::move(peer_id)), use_awaitable);
}

awaitable<Transport::Result> QuicPeerTransport::disconnect_peer(std::string peer_id) {
  auto core = core_;
  co_return co_await boost::asio::co_spawn(core->strand, core->disconnect(std::move(peer_id)), use_awaitable);
}

awaitable<Transport::Result> QuicPeerTransport::send_frame(std::string peer_id, const Frame& frame) {
  auto bytes = encode(frame);
  if (!bytes) co_return std::unexpected(bytes.error());
  co_return co_await send_stream(std::move(peer_id), std::move(*bytes));
}

awaitable<Transport::Result> QuicPeerTransport::send_stream(std::string peer_id, std::vector<std::uint8_t> bytes) {
  auto core = core_;
  co_return co_await boost::asio::co_spawn(core->strand, core->send(std::move(peer_id), std::move(bytes)),
                                           use_awaitable);
}

utils::Broadcast<IncomingMessage>::Receiver QuicPeerTransport::subscribe() {
  {
    std::lock_guard lock(core_->broadcast_mutex);
    if (core_->broadcast) return core_->broadcast->subscribe();
  }
  // After shutdown: a receiver of a channel already closed.
  utils::Broadcast<IncomingMessage> closed(1);
  return closed.subscribe();
}

std::string QuicPeerTransport::local_id() const { return core_->identity->id(); }

awaitable<std::expected<std::string, P2pError>> QuicPeerTransport::local_addr() { co_return core_->identity->id(); }

std::vector<PeerInfo> QuicPeerTransport::connected_peers() const {
  std::unique_lock lock(core_->snapshot_mutex, std::try_to_lock);
  std::vector<PeerInfo> out;
  if (!lock.owns_lock()) return out;
  for (const auto& id : core_->snapshot) out.push_back(PeerInfo{id, std::nullopt, true, std::nullopt});
  return out;
}

awaitable<void> QuicPeerTransport::shutdown() {
  auto core = core_;
  if (core->shutting_down.exchange(true)) co_return;
  co_await boost::asio::co_spawn(core->strand, core->shutdown_endpoint(), use_awaitable);
  spdlog::info("peer transport shut down");
}

// What any LAN host advertises lands here: a key that is no key is dropped,
// new peers stop at kTransportBookPeers (those the user linked always fit)
// and each keeps its latest kTransportBookAddresses addresses.
void QuicPeerTransport::add_peer_address(const std::string& peer_id, PeerAddress address) {
  auto key = transport_parse_peer_id(peer_id);
  if (!key) return;
  std::lock_guard lock(core_->book_mutex);
  auto it = core_->book.find(*key);
  if (it == core_->book.end()) {
    if (core_->book.size() >= kTransportBookPeers && !core_->admitted.contains(*key)) return;
    it = core_->book.emplace(*key, std::vector<PeerAddress>{}).first;
  }
  auto& known = it->second;
  if (std::find(known.begin(), known.end(), address) != known.end()) return;
  if (known.size() >= kTransportBookAddresses) known.erase(known.begin());
  known.push_back(std::move(address));
}

bool QuicPeerTransport::is_admitted(const std::string& peer_id) const { return core_->admitted_id(peer_id); }

std::uint16_t QuicPeerTransport::bound_port() const { return core_->local.port(); }

void QuicPeerTransport::drop_socket_for_testing() {
  boost::asio::post(core_->strand, [core = core_] {
    boost::system::error_code ec;
    core->socket.close(ec);
  });
}

}  // namespace zq::p2p
