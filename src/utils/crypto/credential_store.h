// Secrets the user typed in (provider keys, account tokens), encrypted with
// AES-256-GCM under one 32-byte key kept in "credential.key" in the data
// directory. All functions are thread-safe; the process key loads once.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zq::utils {

struct CredentialError {
  enum class Kind { Encryption, Decryption, Io, Database, Base64, NotFound };
  Kind kind;
  std::string detail;  // the cause's own text, for Io and Database

  // "encryption error", "io error: <detail>", "database error: <detail>", ...
  std::string message() const;
};

using CredentialKey = std::array<std::uint8_t, 32>;

inline constexpr std::string_view kCredentialKeyFileName = "credential.key";

// Reads "credential.key" from `data_dir`, or creates it with a fresh key when
// it does not exist. A file that exists but can't be read or is not exactly
// 32 bytes is an Io error and is left untouched: replacing it would make every
// stored secret undecryptable. A new key that can't be written is an Io error
// too, so nothing gets encrypted under a key lost at the next start.
std::expected<CredentialKey, CredentialError> load_or_generate_key(const std::filesystem::path& data_dir);

// Encrypt and decrypt under the process key, loaded from the data directory on
// first use. A key that can't be loaded or created is an Io error.
std::expected<std::string, CredentialError> encrypt(std::string_view plaintext);
std::expected<std::string, CredentialError> decrypt(std::string_view stored);

// Stored form: URL-safe unpadded base64 of 12-byte nonce + ciphertext + 16-byte tag.
std::expected<std::string, CredentialError> encrypt_with_key(const CredentialKey& key,
                                                             std::string_view plaintext);
// Base64 for a malformed text; Decryption for short input, a wrong key,
// altered bytes or a plaintext that is not UTF-8.
std::expected<std::string, CredentialError> decrypt_with_key(const CredentialKey& key,
                                                             std::string_view stored);

}  // namespace zq::utils
