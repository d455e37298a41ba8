// An endpoint's TLS identity: a fresh Ed25519 key with a self-signed
// certificate for it, held as GnuTLS certificate credentials that every
// session of the endpoint uses. Also reads the key a peer proved in its
// handshake. Nothing is stored. Immutable after create; the credentials are
// only read by GnuTLS, so sessions on one strand may share them.
#pragma once

#include <gnutls/gnutls.h>

#include <expected>
#include <memory>
#include <string>

namespace zq::p2p::quic {

class Identity {
 public:
  // `verify` runs for every certificate a peer presents; it decides whether
  // the handshake goes on.
  static std::expected<std::unique_ptr<Identity>, std::string> create(gnutls_certificate_verify_function* verify);
  ~Identity();
  Identity(const Identity&) = delete;
  Identity& operator=(const Identity&) = delete;

  gnutls_certificate_credentials_t credentials() const { return credentials_; }
  // The public key as 64 lower-case hexadecimal digits: the endpoint id.
  const std::string& id() const { return id_; }

 private:
  Identity() = default;
  gnutls_certificate_credentials_t credentials_ = nullptr;
  std::string id_;
};

// The id of the Ed25519 key in the first certificate the peer sent, or why
// there is none.
std::expected<std::string, std::string> peer_key_id(gnutls_session_t session);

}  // namespace zq::p2p::quic
