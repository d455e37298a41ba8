/*
 * Checks a minisign signature over a block of data with libsodium. Key and signature arrive as
 * base64 of whole minisign files, so each is decoded once to get its lines and again for the
 * binary fields inside. Lengths, algorithm and key id are checked before any field is used, then
 * two signatures must match: one over the data and one over the trusted comment.
 */
#include "desktop/updater/minisign.h"

#include <sodium.h>

#include <array>
#include <optional>
#include <vector>

namespace zq::desktop::updater {

namespace {

constexpr std::size_t kKeyIdBytes = 8;
// Two algorithm bytes, the key id, then the Ed25519 key: 2 + 8 + 32 = 42. A signature is laid out
// likewise, with 64 bytes at the end, which makes 74.
constexpr std::size_t kPublicKeyBytes = 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureBytes = 2 + kKeyIdBytes + crypto_sign_BYTES;

std::optional<std::string> base64_decode(std::string_view text) {
  // Four characters carry three bytes, and the extra 3 cover rounding: 56 characters get room for
  // 45 bytes and decode to at most 42.
  std::string out(text.size() * 3 / 4 + 3, '\0');
  std::size_t length = 0;
  // Whitespace is skipped. With a null end pointer, libsodium fails on trailing characters that
  // are not base64.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \t\r\n",
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

// The views point into `text`, so the decoded file must outlive them. A final newline adds no
// empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::expected<void, std::string> verify_minisign(std::string_view data, std::string_view signature_base64,
                                                 std::string_view public_key_base64) {
  // A positive result means the library was already initialised, so only negative values are
  // failures.
  if (sodium_init() < 0) return std::unexpected("signature verification unavailable: libsodium failed to start");

  // The key: an untrusted comment line, then the key line.
  auto key_file = base64_decode(public_key_base64);
  if (!key_file) return std::unexpected("failed to verify signature: the public key is not valid base64");
  const auto key_lines = lines_of(*key_file);
  auto key = key_lines.size() >= 2 ? base64_decode(key_lines[1]) : std::nullopt;
  if (!key || key->size() != kPublicKeyBytes || key->substr(0, 2) != "Ed")
    return std::unexpected("failed to verify signature: the public key is not a minisign key");

  // The signature: untrusted comment, signature line, trusted comment, global signature.
  auto sig_file = base64_decode(signature_base64);
  if (!sig_file) return std::unexpected("failed to verify signature: the signature is not valid base64");
  const auto sig_lines = lines_of(*sig_file);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (sig_lines.size() < 4 || !sig_lines[2].starts_with(kTrusted))
    return std::unexpected("failed to verify signature: the signature is not a minisign signature");
  auto sig = base64_decode(sig_lines[1]);
  auto global = base64_decode(sig_lines[3]);
  if (!sig || sig->size() != kSignatureBytes || !global || global->size() != crypto_sign_BYTES)
    return std::unexpected("failed to verify signature: the signature is not a minisign signature");
  const auto algorithm = sig->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED")
    return std::unexpected("failed to verify signature: unsupported signature algorithm");
  // Comparing the ids first gives a wrong key its own message instead of a plain mismatch.
  if (sig->substr(2, kKeyIdBytes) != key->substr(2, kKeyIdBytes))
    return std::unexpected("failed to verify signature: the signature was made with another key");

  const auto* public_key = bytes(*key) + 2 + kKeyIdBytes;
  const auto signature = std::string_view(*sig).substr(2 + kKeyIdBytes);
  std::string_view message = data;
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  // "Ed" signs the data itself, "ED" its 64-byte BLAKE2b hash. `message` may point into `digest`,
  // which is therefore declared outside this block.
  if (algorithm == "ED") {
    crypto_generichash(digest.data(), digest.size(), bytes(data), data.size(), nullptr, 0);
    message = std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
  }
  if (crypto_sign_verify_detached(bytes(signature), bytes(message), message.size(), public_key) != 0)
    return std::unexpected("failed to verify signature: the signature does not match the update");

  // The second signature covers the 64 raw signature bytes followed by the comment without its
  // prefix, which ties the comment to this very signature.
  std::string signed_comment(signature);
  signed_comment += sig_lines[2].substr(kTrusted.size());
  if (crypto_sign_verify_detached(bytes(*global), bytes(signed_comment), signed_comment.size(), public_key) != 0)
    return std::unexpected("failed to verify signature: the trusted comment's signature does not match");
  return {};
}

}  // namespace zq::desktop::updater
