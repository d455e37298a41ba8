// One QUIC connection over ngtcp2 and GnuTLS, client or server side: the
// handshake with the peer-key check, incoming unidirectional streams read
// as one length-prefixed frame each, outgoing streams queued until the peer
// acknowledges them, and the connection's expiry timer. Not thread-safe:
// every call, callback and timer runs on the endpoint's strand.
#pragma once

#include "p2p/frame.h"
#include "p2p/p2p_error.h"
#include "p2p/quic/identity.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zq::p2p::quic {

using Strand = boost::asio::strand<boost::asio::any_io_executor>;
using boost::asio::ip::udp;

class Connection;

// What a connection asks of its endpoint; called on the strand.
class ConnectionHost {
 public:
  virtual ~ConnectionHost() = default;
  virtual void send_datagram(const udp::endpoint& to, std::span<const std::uint8_t> packet) = 0;
  virtual void route_cid(const ngtcp2_cid& cid, Connection& conn) = 0;
  virtual void unroute_cid(const ngtcp2_cid& cid) = 0;
  // The handshake is confirmed (client) or complete (server); the peer id is
  // the proved key.
  virtual void on_established(Connection& conn) = 0;
  virtual void on_frame(Connection& conn, Frame frame) = 0;
  virtual void on_stream_error(Connection& conn, const P2pError& error) = 0;
  // The connection ended: closed by either side, lost, or its handshake
  // failed. Called once; the connection only lingers to answer its peer.
  virtual void on_closed(Connection& conn, const std::string& reason) = 0;
  // The connection may be freed (its closing period is over).
  virtual void on_finished(Connection& conn) = 0;
};

struct ConnectionSettings {
  std::string alpn;
  std::chrono::milliseconds idle_timeout{30'000};
  std::chrono::milliseconds handshake_timeout{10'000};
};

// Address validation of incoming attempts (QUIC's Retry): no handshake state
// is kept for a source until it has echoed a token only we can make for its
// address. `secret` is the endpoint's own random key.
// The Retry packet that answers `hd` from `remote`; nothing when none can be made.
std::optional<std::vector<std::uint8_t>> retry_packet(const ngtcp2_pkt_hd& hd, const udp::endpoint& remote,
                                                      std::span<const std::uint8_t> secret);
// The client's first destination id when `hd` carries a token we made for
// `remote` less than `lifetime` ago; nothing otherwise.
std::optional<ngtcp2_cid> validated_original_dcid(const ngtcp2_pkt_hd& hd, const udp::endpoint& remote,
                                                  std::span<const std::uint8_t> secret,
                                                  std::chrono::milliseconds lifetime);

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  enum class State { handshaking, established, closing, finished };

  // A dial to `remote` that holds only when the peer proves `expected_peer`.
  static std::expected<std::shared_ptr<Connection>, std::string> client(
      ConnectionHost& host, const Strand& strand, const Identity& identity, const ConnectionSettings& settings,
      const udp::endpoint& local, const udp::endpoint& remote, std::string expected_peer);
  // An incoming attempt whose first packet is `hd`, its address validated by
  // a Retry: `original_dcid` is the destination id the client first used.
  static std::expected<std::shared_ptr<Connection>, std::string> server(
      ConnectionHost& host, const Strand& strand, const Identity& identity, const ConnectionSettings& settings,
      const udp::endpoint& local, const udp::endpoint& remote, const ngtcp2_pkt_hd& hd,
      const ngtcp2_cid& original_dcid);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void on_datagram(std::span<const std::uint8_t> packet, const udp::endpoint& from);

  // Lets the peer open streams to us: called once it is admitted.
  void grant_streams();
  // A new unidirectional stream with `bytes` (and its end) queued on it, or
  // nothing while the peer's stream limit is reached; an error once closed.
  std::expected<std::optional<std::int64_t>, P2pError> try_send_stream(std::vector<std::uint8_t>& bytes);
  // Wakes when stream credit arrives or the connection ends.
  boost::asio::steady_timer& credit_signal() { return credit_signal_; }

  // Sends CONNECTION_CLOSE with an application code; deferred while sends
  // are being queued (see begin_send).
  void close(std::uint64_t code, std::string reason);
  // Drops the connection without telling the peer.
  void abandon();
  void begin_send() { ++sends_in_flight_; }
  void end_send();

  State state() const { return state_; }
  bool is_client() const { return is_client_; }
  const std::string& peer_id() const { return peer_id_; }
  const std::string& expected_peer() const { return expected_peer_; }
  const udp::endpoint& remote() const { return remote_; }
  void* dial_tag = nullptr;  // the dial this attempt belongs to, if any
  bool registered = false;   // held in the endpoint's registry at some point

  // The certificate check every session of an endpoint runs (its Identity's
  // verify function): records the proved key, and on a dial refuses any key
  // but the one dialled.
  static int on_verify(gnutls_session_t session);

 private:
  struct InStream {
    std::uint8_t prefix[kFramePrefixSize] = {};
    std::size_t prefix_got = 0;
    std::optional<std::uint32_t> length;
    std::vector<std::uint8_t> body;
    bool done = false;  // published or failed: the rest is ignored
  };
  struct OutStream {
    std::vector<std::uint8_t> data;
    std::size_t offset = 0;
    bool fin_sent = false;
  };

  Connection(ConnectionHost& host, const Strand& strand, const ConnectionSettings& settings, bool is_client);
  std::optional<std::string> init_tls(const Identity& identity);
  void after_read();
  void flush();
  void arm_timer();
  void on_timer();
  void fail(int liberr);
  std::vector<std::uint8_t> close_packet(const ngtcp2_connection_close_error& ccerr);
  void enter_closing(std::vector<std::uint8_t> close_packet, const std::string& reason);
  void finish_after(std::chrono::milliseconds linger);
  void finish();
  void ended(const std::string& reason);
  std::string close_reason_from_peer() const;

  static int on_recv_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t, const std::uint8_t* data,
                                 std::size_t len, void* user, void*);
  static int on_stream_close(ngtcp2_conn*, std::uint32_t, std::int64_t id, std::uint64_t, void* user, void*);
  static int on_stream_reset(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t, void* user, void*);
  static int on_acked(ngtcp2_conn*, std::int64_t id, std::uint64_t offset, std::uint64_t len, void* user, void*);
  static int on_extend_uni(ngtcp2_conn*, std::uint64_t, void* user);
  static int on_handshake_completed(ngtcp2_conn*, void* user);
  static int on_handshake_confirmed(ngtcp2_conn*, void* user);
  static int on_new_cid(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t len, void* user);
  static int on_remove_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* user);
  static ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref);
  static ngtcp2_callbacks callbacks(bool client);

  void stream_data(std::int64_t id, const std::uint8_t* data, std::size_t len, bool fin);
  void stream_over(std::int64_t id);
  void stream_failed(InStream& s, P2pError error);

  ConnectionHost& host_;
  boost::asio::steady_timer timer_;
  boost::asio::steady_timer credit_signal_;
  ConnectionSettings settings_;
  bool is_client_;
  ngtcp2_conn* conn_ = nullptr;
  gnutls_session_t session_ = nullptr;
  ngtcp2_crypto_conn_ref conn_ref_{};
  ngtcp2_path_storage path_{};
  udp::endpoint local_;
  udp::endpoint remote_;
  State state_ = State::handshaking;
  std::string expected_peer_;  // client: the key dialled
  std::string peer_id_;        // the key proved in the handshake
  bool key_mismatch_ = false;
  bool handshake_ready_ = false;  // confirmed (client) or complete (server)
  bool ended_ = false;            // on_closed was called
  bool granted_ = false;
  std::vector<std::uint8_t> close_packet_;
  std::optional<std::pair<std::uint64_t, std::string>> pending_close_;
  int sends_in_flight_ = 0;
  std::map<std::int64_t, InStream> in_;
  std::map<std::int64_t, OutStream> out_;
  std::vector<std::int64_t> to_shut_;  // streams whose read side ends after this packet
  std::vector<ngtcp2_cid> cids_;       // routed to us
};

}  // namespace zq::p2p::quic
