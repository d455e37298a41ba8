/*
 * Derives the user id by hashing up to three text parts: a line of `ioreg` output, the account
 * name and the home directory. Each source may be missing, and its part is then skipped, so an id
 * comes out even where `ioreg` cannot be run. The id is not stored here but computed afresh on
 * each call, so any change to the parts, their order or the hash settings gives existing users a
 * new id.
 */
#include "services/app/analytics/user_id.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "utils/process/env.h"
#include "utils/process/process.h"
#include "utils/text/text.h"

namespace zq::services::analytics {

namespace {

// SipHash with one compression and three finalisation rounds, both keys zero,
// 64-bit result read little-endian.
class SipHash13 {
 public:
  SipHash13() : mac_(EVP_MAC_fetch(nullptr, "SIPHASH", nullptr), EVP_MAC_free), ctx_(nullptr, EVP_MAC_CTX_free) {
    if (!mac_) throw std::runtime_error("SipHash is not available");
    ctx_.reset(EVP_MAC_CTX_new(mac_.get()));
    std::array<unsigned char, 16> key{};
    // OpenSSL's default result is 16 bytes, while finish() has room for eight. The parameters
    // point at these locals, which must therefore live until EVP_MAC_init returns.
    std::size_t size = 8;
    unsigned int c_rounds = 1, d_rounds = 3;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
        OSSL_PARAM_construct_end(),
    };
    if (!ctx_ || EVP_MAC_init(ctx_.get(), key.data(), key.size(), params) != 1)
      throw std::runtime_error("SipHash cannot be set up");
  }

  // A text part: its bytes and the 0xFF that ends it.
  void part(std::string_view bytes) {
    // This byte does not occur in UTF-8, so it keeps the boundary between parts: "ab" then "c"
    // hashes differently from "a" then "bc".
    static constexpr unsigned char kEnd = 0xFF;
    EVP_MAC_update(ctx_.get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EVP_MAC_update(ctx_.get(), &kEnd, 1);
  }

  // Ends the computation, so it is called once, after the last part.
  std::uint64_t finish() {
    std::array<unsigned char, 8> out{};
    std::size_t len = 0;
    EVP_MAC_final(ctx_.get(), out.data(), &len, out.size());
    std::uint64_t value = 0;
    // Byte i lands at bit 8 * i: the bytes 0x34, 0x12 and six zeros give 0x1234.
    for (std::size_t i = 0; i < out.size(); ++i) value |= static_cast<std::uint64_t>(out[i]) << (8 * i);
    return value;
  }

 private:
  std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac_;
  std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx_;
};

// The first line of `ioreg`'s machine description naming the platform UUID.
std::optional<std::string> platform_uuid_line() {
  utils::SpawnOptions options;
  options.argv = {"ioreg", "-rd1", "-c", "IOPlatformExpertDevice"};
  auto output = utils::run_capture(options);
  if (!output) return std::nullopt;
  utils::Utf8ChunkDecoder decoder;
  std::istringstream lines(decoder.decode(output->out) + decoder.flush());
  // The whole line is returned, indentation and quotes included, and all of it enters the hash;
  // trimming it would change the id.
  for (std::string line; std::getline(lines, line);)
    if (line.find("IOPlatformUUID") != std::string::npos) return line;
  return std::nullopt;
}

std::optional<std::string> first_set(const char* name, const char* fallback) {
  if (auto value = utils::env::get(name)) return value;
  return utils::env::get(fallback);
}

}  // namespace

std::string generate_user_id() {
  SipHash13 hash;
  if (auto line = platform_uuid_line()) hash.part(*line);
  if (auto user = first_set("USER", "USERNAME")) hash.part(*user);
  if (auto home = first_set("HOME", "USERPROFILE")) hash.part(*home);
  // Padded with zeros to a fixed width: a hash of 0x1 ends in 0000000000000001.
  return fmt::format("npm_user_{:016x}", hash.finish());
}

}  // namespace zq::services::analytics
