/*
 * Runs one QUIC connection on ngtcp2 and GnuTLS, identifies the peer by its key and reads one
 * frame from each incoming stream. Datagrams enter through on_datagram; the library calls back
 * into the static handlers, which collect frames for the host, and after_read then writes what is
 * due and re-arms the timer. The state moves from handshaking through established and closing to
 * finished, though a failure can skip established. No lock guards any of it, so calls have to be
 * serialized with the strand the timers run on.
 */
#include "p2p/quic/connection.h"

#include <fmt/format.h>
#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <array>
#include <limits>
#include <set>

namespace zq::p2p::quic {

namespace {

// QUIC version 1 allows connection ids of up to 20 bytes.
constexpr std::size_t kConnectionCidLen = 18;
// One frame and its prefix fit a stream's window, which is never extended:
// what a stream can make us hold is bounded by it.
constexpr std::uint64_t kConnectionStreamWindow = kMaxFrameSize + kFramePrefixSize + 4096;
// Room for four completely filled streams. Unlike a stream's window it is refilled as data is
// read, so it limits what is in flight and not the total.
constexpr std::uint64_t kConnectionWindow = 4 * kConnectionStreamWindow;
// Incoming streams a peer may have open at once.
constexpr std::uint64_t kConnectionStreamsInFlight = 16;
// How long a closed connection keeps answering its peer's packets with its
// CONNECTION_CLOSE.
constexpr std::chrono::milliseconds kConnectionLinger{300};
constexpr std::size_t kConnectionPacketBuffer = 65'536;
// TLS 1.3 only, with the suites QUIC defines; no middlebox compatibility mode.
constexpr char kConnectionPriority[] =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:+AES-128-CCM:"
    "%DISABLE_TLS13_COMPAT_MODE";

// ngtcp2 wants a clock that never goes back. arm_timer converts the library's expiry straight into
// a steady_timer time point, which is right only while this reads the same steady clock in
// nanoseconds.
ngtcp2_tstamp connection_now() {
  return static_cast<ngtcp2_tstamp>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// The library counts durations in nanoseconds: 300 ms becomes 300,000,000.
std::uint64_t connection_ns(std::chrono::milliseconds d) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

ngtcp2_cid connection_random_cid() {
  ngtcp2_cid cid{};
  cid.datalen = kConnectionCidLen;
  gnutls_rnd(GNUTLS_RND_RANDOM, cid.data, cid.datalen);
  return cid;
}

ngtcp2_settings connection_library_settings(const ConnectionSettings& settings) {
  ngtcp2_settings s;
  ngtcp2_settings_default(&s);
  s.initial_ts = connection_now();
  s.handshake_timeout = connection_ns(settings.handshake_timeout);
  return s;
}

// What we let a peer make us hold: no stream at all until its key is checked
// (and, for an incoming peer, admitted), then a few frames' worth.
ngtcp2_transport_params connection_transport_params(const ConnectionSettings& settings) {
  ngtcp2_transport_params p;
  ngtcp2_transport_params_default(&p);
  // grant_streams raises this limit later. The one for bidirectional streams stays at zero for the
  // whole connection.
  p.initial_max_streams_uni = 0;
  p.initial_max_streams_bidi = 0;
  p.initial_max_stream_data_uni = kConnectionStreamWindow;
  p.initial_max_data = kConnectionWindow;
  p.max_idle_timeout = connection_ns(settings.idle_timeout);
  return p;
}

// One scratch buffer per thread, shared by all connections running on it. Its bytes last only
// until the next user on that thread, so whatever has to outlive the call must be copied out, as
// close_packet does.
std::vector<std::uint8_t>& connection_buffer() {
  thread_local std::vector<std::uint8_t> buffer(kConnectionPacketBuffer);
  return buffer;
}

}  // namespace

Connection::Connection(ConnectionHost& host, const Strand& strand, const ConnectionSettings& settings, bool is_client)
    : host_(host), timer_(strand), credit_signal_(strand), settings_(settings), is_client_(is_client) {
  // Only ever cancelled: a waiter that reset the expiry would wake the others.
  credit_signal_.expires_at(boost::asio::steady_timer::time_point::max());
}

// Either pointer is null when creation failed part-way. The connection goes first because it still
// refers to the session as its TLS handle.
Connection::~Connection() {
  if (conn_) ngtcp2_conn_del(conn_);
  if (session_) gnutls_deinit(session_);
}

// The ngtcp2_crypto helpers do the key and packet protection work, and the handlers of this class
// do the rest. Only a client has to handle a Retry and wait for the confirmation of the handshake;
// a server derives its first keys from the client's Initial.
ngtcp2_callbacks Connection::callbacks(bool client) {
  ngtcp2_callbacks cb{};
  if (client) {
    cb.client_initial = ngtcp2_crypto_client_initial_cb;
    cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
    cb.handshake_confirmed = on_handshake_confirmed;
  } else {
    cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
  }
  cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  cb.encrypt = ngtcp2_crypto_encrypt_cb;
  cb.decrypt = ngtcp2_crypto_decrypt_cb;
  cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
  cb.update_key = ngtcp2_crypto_update_key_cb;
  cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  cb.rand = [](std::uint8_t* dest, std::size_t len, const ngtcp2_rand_ctx*) { gnutls_rnd(GNUTLS_RND_RANDOM, dest, len); };
  cb.get_new_connection_id = on_new_cid;
  cb.remove_connection_id = on_remove_cid;
  cb.recv_stream_data = on_recv_stream_data;
  cb.stream_close = on_stream_close;
  cb.stream_reset = on_stream_reset;
  cb.extend_max_local_streams_uni = on_extend_uni;
  cb.handshake_completed = on_handshake_completed;
  return cb;
}

// Creates the connection, attaches TLS, routes the id and only then sends the first packet. The
// peer's answer is addressed to scid, so the route has to exist before flush. On an error nothing
// has been routed or sent, and the destructor releases what was built.
std::expected<std::shared_ptr<Connection>, std::string> Connection::client(
    ConnectionHost& host, const Strand& strand, const Identity& identity, const ConnectionSettings& settings,
    const udp::endpoint& local, const udp::endpoint& remote, std::string expected_peer) {
  std::shared_ptr<Connection> c(new Connection(host, strand, settings, true));
  c->local_ = local;
  c->remote_ = remote;
  c->expected_peer_ = std::move(expected_peer);
  ngtcp2_path_storage_init(&c->path_, local.data(), static_cast<ngtcp2_socklen>(local.size()), remote.data(),
                           static_cast<ngtcp2_socklen>(remote.size()), nullptr);
  ngtcp2_settings s = connection_library_settings(settings);
  ngtcp2_transport_params p = connection_transport_params(settings);
  // A random placeholder that addresses the first packets until the server has named an id of its
  // own.
  const ngtcp2_cid dcid = connection_random_cid();
  const ngtcp2_cid scid = connection_random_cid();
  const ngtcp2_callbacks cb = callbacks(true);
  const int rc = ngtcp2_conn_client_new(&c->conn_, &dcid, &scid, &c->path_.path, NGTCP2_PROTO_VER_V1, &cb, &s, &p,
                                        nullptr, c.get());
  if (rc != 0) return std::unexpected(std::string("creating the connection: ") + ngtcp2_strerror(rc));
  if (auto e = c->init_tls(identity)) return std::unexpected(*e);
  host.route_cid(scid, *c);
  c->cids_.push_back(scid);
  c->flush();
  c->arm_timer();
  return c;
}

// Neither flushes nor arms the timer: a server has nothing to say before it has read the client's
// packet. That happens in on_datagram, whose after_read does both.
std::expected<std::shared_ptr<Connection>, std::string> Connection::server(
    ConnectionHost& host, const Strand& strand, const Identity& identity, const ConnectionSettings& settings,
    const udp::endpoint& local, const udp::endpoint& remote, const ngtcp2_pkt_hd& hd,
    const ngtcp2_cid& original_dcid) {
  std::shared_ptr<Connection> c(new Connection(host, strand, settings, false));
  c->local_ = local;
  c->remote_ = remote;
  ngtcp2_path_storage_init(&c->path_, local.data(), static_cast<ngtcp2_socklen>(local.size()), remote.data(),
                           static_cast<ngtcp2_socklen>(remote.size()), nullptr);
  ngtcp2_settings s = connection_library_settings(settings);
  ngtcp2_transport_params p = connection_transport_params(settings);
  // The server sends this id and the Retry's id back among its transport parameters. The client
  // compares them with what it saw and gives up on a mismatch.
  p.original_dcid = original_dcid;
  p.retry_scid = hd.dcid;  // the id our Retry chose, which the client now uses
  p.retry_scid_present = 1;
  const ngtcp2_cid scid = connection_random_cid();
  const ngtcp2_callbacks cb = callbacks(false);
  const int rc =
      ngtcp2_conn_server_new(&c->conn_, &hd.scid, &scid, &c->path_.path, hd.version, &cb, &s, &p, nullptr, c.get());
  if (rc != 0) return std::unexpected(std::string("creating the connection: ") + ngtcp2_strerror(rc));
  if (auto e = c->init_tls(identity)) return std::unexpected(*e);
  // The client keeps its first destination id until it learns ours.
  host.route_cid(hd.dcid, *c);
  host.route_cid(scid, *c);
  c->cids_.push_back(hd.dcid);
  c->cids_.push_back(scid);
  return c;
}

// Answers a first packet without keeping anything about its sender. The token seals the original
// destination id together with the sender's address, the version and the new id, so a client that
// returns it has shown that it receives at that address. Gives nullopt when the token or the
// packet cannot be written.
std::optional<std::vector<std::uint8_t>> retry_packet(const ngtcp2_pkt_hd& hd, const udp::endpoint& remote,
                                                      std::span<const std::uint8_t> secret) {
  const ngtcp2_cid retry_scid = connection_random_cid();
  std::array<std::uint8_t, NGTCP2_CRYPTO_MAX_RETRY_TOKENLEN> token{};
  const auto tokenlen = ngtcp2_crypto_generate_retry_token(
      token.data(), secret.data(), secret.size(), hd.version, remote.data(),
      static_cast<ngtcp2_socklen>(remote.size()), &retry_scid, &hd.dcid, connection_now());
  if (tokenlen < 0) return std::nullopt;
  std::vector<std::uint8_t> packet(1200);
  const auto n = ngtcp2_crypto_write_retry(packet.data(), packet.size(), hd.version, &hd.scid, &retry_scid, &hd.dcid,
                                           token.data(), static_cast<std::size_t>(tokenlen));
  if (n < 0) return std::nullopt;
  packet.resize(static_cast<std::size_t>(n));
  return packet;
}

// The counterpart of retry_packet, needing the same secret. It yields the original destination id
// only when the token was made for this address, version and current destination id and is no
// older than lifetime.
std::optional<ngtcp2_cid> validated_original_dcid(const ngtcp2_pkt_hd& hd, const udp::endpoint& remote,
                                                  std::span<const std::uint8_t> secret,
                                                  std::chrono::milliseconds lifetime) {
  // The length is tested first, since an empty token has no first byte to look at.
  if (hd.token.len == 0 || hd.token.base[0] != NGTCP2_CRYPTO_TOKEN_MAGIC_RETRY) return std::nullopt;
  ngtcp2_cid odcid{};
  if (ngtcp2_crypto_verify_retry_token(&odcid, hd.token.base, hd.token.len, secret.data(), secret.size(), hd.version,
                                       remote.data(), static_cast<ngtcp2_socklen>(remote.size()), &hd.dcid,
                                       connection_ns(lifetime), connection_now()) != 0)
    return std::nullopt;
  return odcid;
}

// Returns the error text, or nullopt on success. The steps are chained through rc, so the first
// failure skips the others. conn_ must exist already, because the last step hands it the session.
std::optional<std::string> Connection::init_tls(const Identity& identity) {
  // QUIC does not use TLS's EndOfEarlyData message, and the flag keeps GnuTLS from sending or
  // expecting it.
  int rc = gnutls_init(&session_, (is_client_ ? GNUTLS_CLIENT : GNUTLS_SERVER) | GNUTLS_NO_END_OF_EARLY_DATA);
  if (rc == 0) rc = gnutls_priority_set_direct(session_, kConnectionPriority, nullptr);
  if (rc == 0) rc = gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, identity.credentials());
  if (rc < 0) return std::string("TLS session: ") + gnutls_strerror(rc);
  const int configured = is_client_ ? ngtcp2_crypto_gnutls_configure_client_session(session_)
                                    : ngtcp2_crypto_gnutls_configure_server_session(session_);
  if (configured != 0) return std::string("TLS session: configuring QUIC failed");
  // The session pointer leads to conn_ref_, and that to this object. The crypto helpers and
  // on_verify both rely on this chain, so conn_ref_ must stay where it is for as long as the
  // session lives.
  conn_ref_.get_conn = get_conn;
  conn_ref_.user_data = this;
  gnutls_session_set_ptr(session_, &conn_ref_);
  // No authority is trusted: each side presents a self-signed certificate
  // and the key it proves is the identity.
  if (!is_client_) gnutls_certificate_server_set_request(session_, GNUTLS_CERT_REQUIRE);
  gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(settings_.alpn.data()),
                      static_cast<unsigned>(settings_.alpn.size())};
  // Mandatory means that the handshake fails when the peer offers no common protocol, instead of
  // going on without one.
  rc = gnutls_alpn_set_protocols(session_, &alpn, 1, GNUTLS_ALPN_MANDATORY);
  if (rc < 0) return std::string("TLS session: ") + gnutls_strerror(rc);
  ngtcp2_conn_set_tls_native_handle(conn_, session_);
  return std::nullopt;
}

ngtcp2_conn* Connection::get_conn(ngtcp2_crypto_conn_ref* ref) { return static_cast<Connection*>(ref->user_data)->conn_; }

// Any result but 0 makes GnuTLS break off the handshake. A client accepts only the key it meant to
// dial. A server has no expectation and records whichever key was proven; whether to admit that
// peer is left to the host.
int Connection::on_verify(gnutls_session_t session) {
  auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
  if (!ref) return -1;
  auto* self = static_cast<Connection*>(ref->user_data);
  auto id = peer_key_id(session);
  if (!id) return -1;
  self->peer_id_ = std::move(*id);
  if (self->is_client_ && self->peer_id_ != self->expected_peer_) {
    // Remembered so that fail can name the cause; the TLS alert alone would not tell a wrong key
    // from other certificate errors.
    self->key_mismatch_ = true;
    return -1;
  }
  return 0;
}

// Checks the protocol once more and insists that on_verify has stored an id, so no connection
// becomes ready without a known peer.
int Connection::on_handshake_completed(ngtcp2_conn*, void* user) {
  auto* self = static_cast<Connection*>(user);
  gnutls_datum_t selected{};
  if (gnutls_alpn_get_selected_protocol(self->session_, &selected) != 0 ||
      std::string_view(reinterpret_cast<const char*>(selected.data), selected.size) != self->settings_.alpn)
    return NGTCP2_ERR_CALLBACK_FAILURE;
  if (self->peer_id_.empty()) return NGTCP2_ERR_CALLBACK_FAILURE;
  // Completion on the server means that the client's certificate and final message have been
  // checked. A client completes before the server has judged it, and so waits for
  // on_handshake_confirmed.
  if (!self->is_client_) self->handshake_ready_ = true;
  return 0;
}

int Connection::on_handshake_confirmed(ngtcp2_conn*, void* user) {
  static_cast<Connection*>(user)->handshake_ready_ = true;
  return 0;
}

// Supplies a further id under which the peer may address this connection. It is routed before the
// library announces it, and kept in cids_ so that finish can take the route away.
int Connection::on_new_cid(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t len, void* user) {
  auto* self = static_cast<Connection*>(user);
  cid->datalen = len;
  gnutls_rnd(GNUTLS_RND_RANDOM, cid->data, len);
  gnutls_rnd(GNUTLS_RND_RANDOM, token, NGTCP2_STATELESS_RESET_TOKENLEN);
  self->host_.route_cid(*cid, *self);
  self->cids_.push_back(*cid);
  return 0;
}

int Connection::on_remove_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* user) {
  auto* self = static_cast<Connection*>(user);
  self->host_.unroute_cid(*cid);
  std::erase_if(self->cids_, [&](const ngtcp2_cid& c) { return ngtcp2_cid_eq(&c, cid); });
  return 0;
}

int Connection::on_recv_stream_data(ngtcp2_conn* conn, std::uint32_t flags, std::int64_t id, std::uint64_t,
                                    const std::uint8_t* data, std::size_t len, void* user, void*) {
  static_cast<Connection*>(user)->stream_data(id, data, len, (flags & NGTCP2_STREAM_DATA_FLAG_FIN) != 0);
  // Connection credit comes back as data is taken; a stream's own window
  // is never extended, as it holds one frame.
  ngtcp2_conn_extend_max_offset(conn, len);
  return 0;
}

int Connection::on_stream_reset(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t, void* user, void*) {
  auto* self = static_cast<Connection*>(user);
  auto it = self->in_.find(id);
  // A stream already given up has no entry. Returning here keeps its slot from being granted a
  // second time.
  if (it == self->in_.end()) return 0;
  if (!it->second.done) self->stream_failed(it->second, P2pError::Io{"stream reset by peer"});
  self->stream_over(id);
  return 0;
}

// The id may name a stream of either direction, so both maps are cleared. For an outgoing stream
// this is the point where its bytes are released.
int Connection::on_stream_close(ngtcp2_conn*, std::uint32_t, std::int64_t id, std::uint64_t, void* user, void*) {
  auto* self = static_cast<Connection*>(user);
  self->in_.erase(id);
  self->out_.erase(id);
  return 0;
}

// The peer allows more streams: cancelling wakes everything that waits on credit_signal_, and each
// waiter can then call try_send_stream again.
int Connection::on_extend_uni(ngtcp2_conn*, std::uint64_t, void* user) {
  static_cast<Connection*>(user)->credit_signal_.cancel();
  return 0;
}

// The library keeps a finished incoming stream open (it waits for a write
// side these streams do not have), so its slot is given back here: once the
// stream's end, its reset or our refusal is seen, nothing more arrives on it.
void Connection::stream_over(std::int64_t id) {
  in_.erase(id);
  if (granted_) ngtcp2_conn_extend_max_streams_uni(conn_, 1);
}

// Ends one stream and leaves the connection running. The entry stays, marked as done, so that
// bytes still arriving are dropped and not taken for a new frame.
void Connection::stream_failed(InStream& s, P2pError error) {
  s.done = true;
  s.body = {};
  host_.on_stream_error(*this, error);
}

// Gathers the length prefix, then the body, across calls of any size, and decodes once the body is
// complete. An entry appears with the first bytes and lasts until the stream's end is seen or the
// stream is refused.
void Connection::stream_data(std::int64_t id, const std::uint8_t* data, std::size_t len, bool fin) {
  InStream& s = in_[id];
  // The frame was delivered or failed earlier. Further bytes are ignored, and only the end of the
  // stream still matters, as it frees the slot.
  if (s.done) {
    if (fin) stream_over(id);
    return;
  }
  std::size_t at = 0;
  while (at < len && s.prefix_got < kFramePrefixSize) s.prefix[s.prefix_got++] = data[at++];
  // The test on s.length makes sure that the prefix is interpreted once, even if the chunk that
  // completes it holds nothing more.
  if (s.prefix_got == kFramePrefixSize && !s.length) {
    auto n = frame_length(s.prefix);
    if (!n) {
      stream_failed(s, n.error());
      // This runs inside a library callback, so the request to stop reading is queued for
      // after_read and not made here.
      to_shut_.push_back(id);
      stream_over(id);
      return;
    }
    s.length = *n;
    s.body.reserve(*n);
  }
  if (s.length) {
    // Never takes more than the frame still lacks. With a length of 10, chunks of 6 and 7 bytes
    // contribute 6 and 4, and the last 3 bytes are ignored. A length of 0 is complete at once with
    // an empty body.
    const std::size_t take = std::min<std::size_t>(len - at, *s.length - s.body.size());
    s.body.insert(s.body.end(), data + at, data + at + take);
    if (s.body.size() == *s.length) {
      auto frame = decode(std::string_view(reinterpret_cast<const char*>(s.body.data()), s.body.size()));
      if (!frame) {
        stream_failed(s, frame.error());
      } else {
        // Set before the host is called, so anything that follows on the stream counts as surplus.
        s.done = true;
        s.body = {};
        host_.on_frame(*this, std::move(*frame));
      }
      if (fin) stream_over(id);
      return;
    }
  }
  // Reached only with an incomplete frame, since a complete one has returned above. A body of 10
  // bytes cut off after 6 reports "stream ended after 6 of 10 bytes".
  if (fin) {
    stream_failed(s, s.length ? P2pError::Io{fmt::format("stream ended after {} of {} bytes", s.body.size(), *s.length)}
                              : P2pError::Io{fmt::format("stream ended after {} of {} length bytes", s.prefix_got,
                                                          kFramePrefixSize)});
    stream_over(id);
  }
}

// Feeds one packet to the library and sorts the outcome: the peer closed, the connection is to be
// dropped silently, an error we answer with a close, or normal progress.
void Connection::on_datagram(std::span<const std::uint8_t> packet, const udp::endpoint& from) {
  if (state_ == State::closing) {
    // The stored packet is empty when the peer closed first or none could be written; then nothing
    // is sent.
    if (!close_packet_.empty()) host_.send_datagram(remote_, close_packet_);
    return;
  }
  if (state_ == State::finished) return;
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_init(&ps, local_.data(), static_cast<ngtcp2_socklen>(local_.size()), from.data(),
                           static_cast<ngtcp2_socklen>(from.size()), nullptr);
  ngtcp2_pkt_info pi{};
  const int rc = ngtcp2_conn_read_pkt(conn_, &ps.path, &pi, packet.data(), packet.size(), connection_now());
  if (rc == NGTCP2_ERR_DRAINING) {
    // The state changes before the host hears of it, so a close or a send it attempts from
    // on_closed finds the connection no longer open.
    state_ = State::closing;
    ended(close_reason_from_peer());
    finish_after(kConnectionLinger);
    return;
  }
  // The library asks for the connection to vanish without a CONNECTION_CLOSE, so there is nothing
  // to repeat and no reason to linger.
  if (rc == NGTCP2_ERR_DROP_CONN) {
    state_ = State::closing;
    ended("dropped");
    finish_after(std::chrono::milliseconds(0));
    return;
  }
  if (rc != 0) {
    fail(rc);
    return;
  }
  after_read();
}

// Does what had to wait until ngtcp2_conn_read_pkt returned: stopping refused streams, announcing
// the connection and writing the answers.
void Connection::after_read() {
  for (auto id : to_shut_) ngtcp2_conn_shutdown_stream_read(conn_, id, 1);
  to_shut_.clear();
  // The state check lets this happen once only, although handshake_ready_ stays set.
  if (handshake_ready_ && state_ == State::handshaking) {
    state_ = State::established;
    // A quiet link stays up, and a vanished peer is noticed at the idle limit.
    ngtcp2_conn_set_keep_alive_timeout(conn_, connection_ns(settings_.idle_timeout / 3));
    host_.on_established(*this);
    // The host may have closed or abandoned the connection from within on_established.
    if (state_ != State::established) return;
  }
  flush();
  arm_timer();
}

// Lifts the stream limit from 0 to 16 and sends the news to the peer. It does so at most once, and
// a call before the connection is established has no effect, so the earliest useful place is the
// host's on_established.
void Connection::grant_streams() {
  if (granted_ || state_ != State::established) return;
  granted_ = true;
  ngtcp2_conn_extend_max_streams_uni(conn_, kConnectionStreamsInFlight);
  flush();
  arm_timer();
}

// Gives the stream's id, an empty optional when the peer's stream limit is reached, or an error.
// While blocked, bytes is left untouched, so the caller can wait for credit and try again with the
// same vector.
std::expected<std::optional<std::int64_t>, P2pError> Connection::try_send_stream(std::vector<std::uint8_t>& bytes) {
  if (state_ != State::established) return std::unexpected(P2pError::SendFailed{"connection closed"});
  std::int64_t id = -1;
  const int rc = ngtcp2_conn_open_uni_stream(conn_, &id, nullptr);
  if (rc == NGTCP2_ERR_STREAM_ID_BLOCKED) return std::optional<std::int64_t>();
  if (rc != 0) return std::unexpected(P2pError::SendFailed{ngtcp2_strerror(rc)});
  // The library refers to these bytes until they are acknowledged, so they stay in out_ until
  // on_stream_close. If the flush below fails, the host learns it through on_closed and not from
  // this result.
  out_[id].data = std::move(bytes);
  flush();
  arm_timer();
  return std::optional<std::int64_t>(id);
}

// Writes packets until the library has nothing more to send or may not send now. Each round offers
// one unfinished stream, or none, in which case only the library's own frames go out.
void Connection::flush() {
  if (state_ != State::handshaking && state_ != State::established) return;
  auto& buf = connection_buffer();
  const std::size_t max = std::min(buf.size(), ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_));
  const ngtcp2_tstamp ts = connection_now();
  // Streams that cannot advance are skipped for the rest of this call only; the next flush tries
  // them again.
  std::set<std::int64_t> blocked;
  for (;;) {
    OutStream* s = nullptr;
    std::int64_t sid = -1;
    for (auto& [id, o] : out_) {
      if (!o.fin_sent && !blocked.contains(id)) {
        s = &o;
        sid = id;
        break;
      }
    }
    ngtcp2_vec v{};
    std::size_t vcnt = 0;
    // Lets several frames share a packet: the library answers NGTCP2_ERR_WRITE_MORE while there is
    // room, and the packet is finished by a later round.
    std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
    if (s) {
      v.base = s->data.data() + s->offset;
      v.len = s->data.size() - s->offset;
      vcnt = 1;
      // May be set on every write, as the library marks the end only when it has taken all the
      // bytes offered.
      flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    }
    ngtcp2_ssize ndatalen = -1;
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi{};
    const ngtcp2_ssize n = ngtcp2_conn_writev_stream(conn_, &ps.path, &pi, buf.data(), max, &ndatalen, flags, sid,
                                                     vcnt ? &v : nullptr, vcnt, ts);
    // A negative ndatalen means that no stream data was written. The count has to be taken before
    // n is examined, because WRITE_MORE is reported as an error although bytes were accepted.
    if (s && ndatalen >= 0) {
      s->offset += static_cast<std::size_t>(ndatalen);
      if (s->offset == s->data.size()) s->fin_sent = true;
    }
    if (n < 0) {
      // Another stream, or a round without one, may still have something to send, and a packet
      // begun earlier must be completed.
      if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR) {
        blocked.insert(sid);
        continue;
      }
      if (n == NGTCP2_ERR_WRITE_MORE) continue;
      fail(static_cast<int>(n));
      return;
    }
    // Nothing is due, or congestion control holds it back. The next packet received or the timer
    // brings us here again.
    if (n == 0) return;
    host_.send_datagram(remote_, std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)));
  }
}

// Sets the timer to the library's next deadline. The same timer_ measures the linger time, so this
// must do nothing once the connection is closing.
void Connection::arm_timer() {
  if (state_ != State::handshaking && state_ != State::established) return;
  const ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(conn_);
  if (expiry == std::numeric_limits<ngtcp2_tstamp>::max()) {
    timer_.cancel();
    return;
  }
  // Moving the expiry cancels the wait before it, whose handler then sees an error and returns. A
  // deadline already past fires right away.
  timer_.expires_at(boost::asio::steady_timer::time_point(
      std::chrono::duration_cast<boost::asio::steady_timer::duration>(std::chrono::nanoseconds(expiry))));
  // Only a weak reference is held, so a pending timer does not keep the connection alive.
  timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->on_timer();
  });
}

void Connection::on_timer() {
  if (state_ != State::handshaking && state_ != State::established) return;
  const int rc = ngtcp2_conn_handle_expiry(conn_, connection_now());
  // The peer has been silent for too long, so no close packet is written and no linger is needed.
  if (rc == NGTCP2_ERR_IDLE_CLOSE || rc == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
    state_ = State::closing;
    ended(rc == NGTCP2_ERR_IDLE_CLOSE ? "idle timeout" : "handshake timeout");
    finish_after(std::chrono::milliseconds(0));
    return;
  }
  if (rc != 0) {
    fail(rc);
    return;
  }
  flush();
  arm_timer();
}

// Closes after a library error and tells the peer why: with the TLS alert when the handshake
// failed, else with the transport code matching the error. The host gets a text instead, in which
// a wrong key takes precedence.
void Connection::fail(int liberr) {
  if (state_ != State::handshaking && state_ != State::established) return;
  ngtcp2_connection_close_error ccerr;
  ngtcp2_connection_close_error_default(&ccerr);
  std::string reason;
  if (liberr == NGTCP2_ERR_CRYPTO) {
    const std::uint8_t alert = ngtcp2_conn_get_tls_alert(conn_);
    ngtcp2_connection_close_error_set_transport_error_tls_alert(&ccerr, alert, nullptr, 0);
    reason = key_mismatch_ ? "peer key mismatch" : fmt::format("TLS handshake failed (alert {})", alert);
  } else {
    ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, liberr, nullptr, 0);
    reason = key_mismatch_ ? "peer key mismatch" : ngtcp2_strerror(liberr);
  }
  enter_closing(close_packet(ccerr), reason);
}

void Connection::close(std::uint64_t code, std::string reason) {
  if (state_ != State::handshaking && state_ != State::established) return;
  // Closing now would cut off a send in progress, so the request waits for end_send. A second
  // close in the meantime replaces the code and reason of the first.
  if (sends_in_flight_ > 0) {
    pending_close_.emplace(code, std::move(reason));
    return;
  }
  ngtcp2_connection_close_error ccerr;
  ngtcp2_connection_close_error_default(&ccerr);
  ngtcp2_connection_close_error_set_application_error(&ccerr, code, reinterpret_cast<const std::uint8_t*>(reason.data()),
                                                      reason.size());
  enter_closing(close_packet(ccerr), "closed locally: " + reason);
}

// Takes back one count from sends_in_flight_. The last one carries out a postponed close, whose
// values are moved out and cleared first so that it cannot run twice.
void Connection::end_send() {
  if (--sends_in_flight_ == 0 && pending_close_) {
    auto [code, reason] = std::move(*pending_close_);
    pending_close_.reset();
    close(code, std::move(reason));
  }
}

// Drops the connection without telling the peer. Setting ended_ here suppresses on_closed, but
// on_finished still follows from the timer, so the host can clean up.
void Connection::abandon() {
  if (state_ == State::finished) return;
  state_ = State::closing;
  ended_ = true;
  credit_signal_.cancel();
  finish_after(std::chrono::milliseconds(0));
}

std::vector<std::uint8_t> Connection::close_packet(const ngtcp2_connection_close_error& ccerr) {
  auto& buf = connection_buffer();
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};
  const ngtcp2_ssize n =
      ngtcp2_conn_write_connection_close(conn_, &ps.path, &pi, buf.data(), 1500, &ccerr, connection_now());
  std::vector<std::uint8_t> packet;
  // Copied because the buffer is shared, while this packet is sent again during the linger time.
  // It is empty when none could be written.
  if (n > 0) packet.assign(buf.begin(), buf.begin() + n);
  return packet;
}

// Sends the close once and keeps it for on_datagram to repeat, as the first copy may get lost.
void Connection::enter_closing(std::vector<std::uint8_t> close_packet, const std::string& reason) {
  if (!close_packet.empty()) host_.send_datagram(remote_, close_packet);
  close_packet_ = std::move(close_packet);
  state_ = State::closing;
  ended(reason);
  finish_after(kConnectionLinger);
}

// Makes on_closed happen at most once, whichever path gets here first. Senders waiting for stream
// credit are woken so that they find the connection closed.
void Connection::ended(const std::string& reason) {
  if (ended_) return;
  ended_ = true;
  credit_signal_.cancel();
  host_.on_closed(*this, reason);
}

// Replaces the protocol deadline with the linger time. Even with 0 ms the handler runs later from
// the timer, so the host does not get on_finished in the middle of the call that caused it.
void Connection::finish_after(std::chrono::milliseconds linger) {
  timer_.expires_after(linger);
  timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->finish();
  });
}

// Routes are removed only now, because late packets had to reach on_datagram during the linger.
// The host is told last, when nothing of this object is used any more.
void Connection::finish() {
  if (state_ == State::finished) return;
  state_ = State::finished;
  timer_.cancel();
  for (const auto& cid : cids_) host_.unroute_cid(cid);
  cids_.clear();
  host_.on_finished(*this);
}

// Prefers the text the peer sent and otherwise describes its code.
std::string Connection::close_reason_from_peer() const {
  ngtcp2_connection_close_error e;
  ngtcp2_conn_get_connection_close_error(conn_, &e);
  std::string reason(reinterpret_cast<const char*>(e.reason), e.reasonlen);
  if (!reason.empty()) return reason;
  // QUIC reports a TLS alert as 0x100 plus its number: code 0x12a, which is 298, yields alert 42.
  if (e.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT && e.error_code >= 0x100 && e.error_code <= 0x1ff)
    return fmt::format("peer refused the handshake (TLS alert {})", e.error_code - 0x100);
  return fmt::format("closed by peer (code {})", e.error_code);
}

}  // namespace zq::p2p::quic
