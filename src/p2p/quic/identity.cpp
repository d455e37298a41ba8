/*
 * Generates an Ed25519 key, wraps it in a self-signed certificate and loads both into GnuTLS
 * credentials, and turns public keys into ids. Our own key and a peer's certificate key pass
 * through the same conversion, so both ends derive the same text for one key. Failures come back
 * as strings naming the step, and GnuTLS objects made on the way are freed on every return path.
 */
#include "p2p/quic/identity.h"

#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/x509.h>

#include <ctime>

namespace zq::p2p::quic {

namespace {

constexpr char kIdentityHex[] = "0123456789abcdef";

// Writes the high four bits of each byte first, so 0xa7 becomes "a7" and a 32-byte key gives 64
// digits.
std::string identity_hex(const unsigned char* data, std::size_t size) {
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kIdentityHex[data[i] >> 4]);
    out.push_back(kIdentityHex[data[i] & 0xf]);
  }
  return out;
}

std::string identity_error(const char* step, int rc) { return std::string(step) + ": " + gnutls_strerror(rc); }

// The raw key of an Ed25519 public key as its id.
std::expected<std::string, std::string> identity_key_id(gnutls_pubkey_t key) {
  if (gnutls_pubkey_get_pk_algorithm(key, nullptr) != GNUTLS_PK_EDDSA_ED25519) return std::unexpected("not an Ed25519 key");
  gnutls_ecc_curve_t curve{};
  gnutls_datum_t x{};
  const int rc = gnutls_pubkey_export_ecc_raw2(key, &curve, &x, nullptr, 0);
  if (rc < 0) return std::unexpected(identity_error("export key", rc));
  // Starts as the error, so a wrong curve or size still reaches the free below: GnuTLS allocated
  // `x.data` and the caller owns it.
  std::expected<std::string, std::string> out = std::unexpected("not an Ed25519 key");
  if (curve == GNUTLS_ECC_CURVE_ED25519 && x.size == 32) out = identity_hex(x.data, x.size);
  gnutls_free(x.data);
  return out;
}

// Owns one GnuTLS object for a scope. `value` stays null until an init call fills it, and a null
// handle is not freed, so returning before a later init is harmless.
template <class T, void (*Free)(T)>
struct IdentityHandle {
  T value = nullptr;
  ~IdentityHandle() {
    if (value) Free(value);
  }
};

}  // namespace

std::expected<std::unique_ptr<Identity>, std::string> Identity::create(gnutls_certificate_verify_function* verify) {
  IdentityHandle<gnutls_privkey_t, gnutls_privkey_deinit> key;
  IdentityHandle<gnutls_pubkey_t, gnutls_pubkey_deinit> pub;
  IdentityHandle<gnutls_x509_crt_t, gnutls_x509_crt_deinit> crt;
  IdentityHandle<gnutls_x509_privkey_t, gnutls_x509_privkey_deinit> x509_key;
  int rc = gnutls_privkey_init(&key.value);
  // Here and below, a step runs only while `rc` is 0, so the first failure is the one reported.
  if (rc == 0) rc = gnutls_privkey_generate2(key.value, GNUTLS_PK_EDDSA_ED25519,
                                             GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_ED25519), 0, nullptr, 0);
  if (rc < 0) return std::unexpected(identity_error("generate key", rc));
  rc = gnutls_pubkey_init(&pub.value);
  if (rc == 0) rc = gnutls_pubkey_import_privkey(pub.value, key.value, 0, 0);
  if (rc < 0) return std::unexpected(identity_error("public key", rc));
  auto id = identity_key_id(pub.value);
  if (!id) return std::unexpected(id.error());

  unsigned char serial[16];
  gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial);
  // A serial is a signed DER integer that must be positive: clearing the top bit turns a first
  // byte of 0xff into 0x7f.
  serial[0] &= 0x7f;
  const std::time_t now = std::time(nullptr);
  const char* err = nullptr;
  rc = gnutls_x509_crt_init(&crt.value);
  if (rc == 0) rc = gnutls_x509_crt_set_version(crt.value, 3);
  if (rc == 0) rc = gnutls_x509_crt_set_serial(crt.value, serial, sizeof serial);
  // Backdated an hour, so a clock slightly behind ours already finds the certificate active.
  if (rc == 0) rc = gnutls_x509_crt_set_activation_time(crt.value, now - 3600);
  if (rc == 0) rc = gnutls_x509_crt_set_expiration_time(crt.value, now + 10L * 365 * 24 * 3600);
  if (rc == 0) rc = gnutls_x509_crt_set_dn(crt.value, "CN=zelqo-peer", &err);
  if (rc == 0) rc = gnutls_x509_crt_set_pubkey(crt.value, pub.value);
  if (rc == 0) rc = gnutls_x509_crt_set_key_usage(crt.value, GNUTLS_KEY_DIGITAL_SIGNATURE);
  // Issuer and subject are the same certificate, which makes it self-signed. Signing comes last
  // because the signature covers the fields set above.
  if (rc == 0) rc = gnutls_x509_crt_privkey_sign(crt.value, crt.value, key.value, GNUTLS_DIG_UNKNOWN, 0);
  if (rc < 0) return std::unexpected(identity_error("certificate", rc));

  // The constructor is private, out of reach of std::make_unique. From here a failed step frees
  // the credentials through the destructor.
  std::unique_ptr<Identity> identity(new Identity());
  identity->id_ = std::move(*id);
  // The credentials take an X.509 private key, so the abstract key is converted first; the export
  // creates the object itself and needs no init.
  rc = gnutls_privkey_export_x509(key.value, &x509_key.value);
  if (rc == 0) rc = gnutls_certificate_allocate_credentials(&identity->credentials_);
  if (rc == 0) rc = gnutls_certificate_set_x509_key(identity->credentials_, &crt.value, 1, x509_key.value);
  if (rc < 0) return std::unexpected(identity_error("credentials", rc));
  gnutls_certificate_set_verify_function(identity->credentials_, verify);
  return identity;
}

Identity::~Identity() {
  if (credentials_) gnutls_certificate_free_credentials(credentials_);
}

std::expected<std::string, std::string> peer_key_id(gnutls_session_t session) {
  unsigned count = 0;
  const gnutls_datum_t* certs = gnutls_certificate_get_peers(session, &count);
  if (!certs || count == 0) return std::unexpected("no peer certificate");
  IdentityHandle<gnutls_pubkey_t, gnutls_pubkey_deinit> pub;
  int rc = gnutls_pubkey_init(&pub.value);
  // Only the first certificate, the peer's own, is read; the array belongs to the session and is
  // not freed here.
  if (rc == 0) rc = gnutls_pubkey_import_x509_raw(pub.value, &certs[0], GNUTLS_X509_FMT_DER, 0);
  if (rc < 0) return std::unexpected(identity_error("peer certificate", rc));
  return identity_key_id(pub.value);
}

}  // namespace zq::p2p::quic
