/*
 * Computes SHA-256 digests and HMAC tags with OpenSSL. Digests, made in one call or built up piece
 * by piece in Sha256, go through sha256_to_hex; hmac_sha256 returns its tag as raw bytes instead.
 */
#include "utils/crypto/sha256.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace zq::utils {

namespace {

std::string sha256_to_hex(const unsigned char* digest, unsigned len) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned i = 0; i < len; ++i) {
    // High half first: 0xa3 becomes "a3".
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xf]);
  }
  return out;
}

}  // namespace

std::string hmac_sha256(std::string_view key, std::string_view message) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> tag{};
  std::size_t len = 0;
  if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
                 reinterpret_cast<const unsigned char*>(message.data()), message.size(), tag.data(), tag.size(), &len))
    throw std::runtime_error("HMAC-SHA-256 failed");
  // The buffer has room for OpenSSL's largest digest, so `len` cuts it to the 32 bytes written.
  return std::string(reinterpret_cast<const char*>(tag.data()), len);
}

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_sha256(), nullptr);
  return sha256_to_hex(digest.data(), len);
}

struct Sha256::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : ctx_(std::make_unique<Context>()) { EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr); }
// Defaulted here, not in the header, because unique_ptr needs the complete Context to delete it.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size()); }

std::string Sha256::hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  // Finalising ends the digest: the context takes no further update after it.
  EVP_DigestFinal_ex(ctx_->md, digest.data(), &len);
  return sha256_to_hex(digest.data(), len);
}

}  // namespace zq::utils
