// SHA-256 digests through OpenSSL. Pure; safe from any thread (a Sha256
// belongs to one).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zq::utils {

// The digest of `bytes` as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// HMAC-SHA-256 of `message` under `key`: the 32 bytes of the tag.
std::string hmac_sha256(std::string_view key, std::string_view message);

// One digest over pieces given one after another, for inputs too large to
// hold at once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest of everything given, as 64 lower-case hex digits; once.
  std::string hex();

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

}  // namespace zq::utils
