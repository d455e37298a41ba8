#include "utils/crypto/credential_store.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "utils/fs/assets.h"
#include "utils/fs/fd_io.h"
#include "utils/text/base64url.h"
#include "utils/text/text.h"

namespace zq::utils {

namespace {

constexpr std::size_t kNonceLen = 12;
constexpr std::size_t kTagLen = 16;

CredentialError io_error(std::string detail) { return {CredentialError::Kind::Io, std::move(detail)}; }

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

enum class ReadOutcome { ok, missing, failed };

// Reads at most one byte more than a key so an oversized file is noticed without
// loading it whole.
ReadOutcome read_key_file(const std::filesystem::path& path, std::vector<std::uint8_t>& out, int& err) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return err == ENOENT ? ReadOutcome::missing : ReadOutcome::failed;
  }
  FdCloser closer{fd};
  out.assign(std::tuple_size_v<CredentialKey> + 1, 0);
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return ReadOutcome::failed;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return ReadOutcome::ok;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

std::string CredentialError::message() const {
  switch (kind) {
    case Kind::Encryption: return "encryption error";
    case Kind::Decryption: return "decryption error";
    case Kind::Io: return "io error: " + detail;
    case Kind::Database: return "database error: " + detail;
    case Kind::Base64: return "base64 decode error";
    case Kind::NotFound: return "no entry found";
  }
  return "unknown credential error";
}

std::expected<CredentialKey, CredentialError> load_or_generate_key(const std::filesystem::path& data_dir) {
  const auto path = data_dir / kCredentialKeyFileName;
  std::vector<std::uint8_t> content;
  int err = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    switch (read_key_file(path, content, err)) {
      case ReadOutcome::ok: {
        CredentialKey key;
        if (content.size() != key.size())
          return std::unexpected(io_error(fmt::format(
              "credential key file {} is not {} bytes long; it was left unchanged", path.string(), key.size())));
        std::copy(content.begin(), content.end(), key.begin());
        return key;
      }
      case ReadOutcome::failed:
        return std::unexpected(
            io_error(fmt::format("cannot read credential key file {}: {}", path.string(), errno_text(err))));
      case ReadOutcome::missing: break;
    }

    CredentialKey key;
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
      return std::unexpected(io_error("the system random source failed"));
    std::error_code ignored;
    std::filesystem::create_directories(data_dir, ignored);
    // O_EXCL: never replace a key file, not even one that appeared since the read.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // another process wrote one first: use it
      return std::unexpected(
          io_error(fmt::format("cannot create credential key file {}: {}", path.string(), errno_text(errno))));
    }
    int write_err = 0;
    const std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
    if (auto written = write_all(fd, bytes); !written) write_err = written.error().value();
    else if (::fsync(fd) != 0) write_err = errno;
    if (::close(fd) != 0 && write_err == 0) write_err = errno;
    if (write_err != 0) {
      // Nothing was encrypted under this key yet, so the partial file is worthless.
      ::unlink(path.c_str());
      spdlog::error("Failed to write credential key file: {}", errno_text(write_err));
      return std::unexpected(io_error(
          fmt::format("cannot write credential key file {}: {}", path.string(), errno_text(write_err))));
    }
    return key;
  }
  return std::unexpected(io_error(fmt::format("credential key file {} keeps changing", path.string())));
}

std::expected<std::string, CredentialError> encrypt_with_key(const CredentialKey& key,
                                                             std::string_view plaintext) {
  const CredentialError failed{CredentialError::Kind::Encryption, {}};
  std::vector<std::uint8_t> out(kNonceLen + plaintext.size() + kTagLen);
  if (RAND_bytes(out.data(), kNonceLen) != 1) return std::unexpected(failed);

  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data() + kNonceLen, &len,
                        reinterpret_cast<const unsigned char*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceLen + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen,
                          out.data() + kNonceLen + plaintext.size()) != 1)
    return std::unexpected(failed);
  return base64url_encode(out);
}

std::expected<std::string, CredentialError> decrypt_with_key(const CredentialKey& key, std::string_view stored) {
  auto bytes = base64url_decode(stored);
  if (!bytes) return std::unexpected(CredentialError{CredentialError::Kind::Base64, {}});
  const CredentialError failed{CredentialError::Kind::Decryption, {}};
  if (bytes->size() < kNonceLen + kTagLen) return std::unexpected(failed);

  const std::size_t cipher_len = bytes->size() - kNonceLen - kTagLen;
  std::string plain(cipher_len, '\0');
  std::uint8_t* tag = bytes->data() + kNonceLen + cipher_len;
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes->data()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                        bytes->data() + kNonceLen, static_cast<int>(cipher_len)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &len) != 1)
    return std::unexpected(failed);
  if (!is_valid_utf8(plain)) return std::unexpected(failed);
  return plain;
}

namespace {

// The process key: loaded on first use and then kept. A failure is not kept,
// so a key file the user repairs is picked up without a restart.
std::expected<CredentialKey, CredentialError> process_key() {
  static std::mutex mu;
  static std::optional<CredentialKey> key;
  std::lock_guard lock(mu);
  if (key) return *key;
  std::filesystem::path data_dir;
  try {
    data_dir = asset_dir();
  } catch (const std::exception& e) {
    return std::unexpected(io_error(e.what()));
  }
  auto loaded = load_or_generate_key(data_dir);
  if (loaded) key = *loaded;
  return loaded;
}

}  // namespace

std::expected<std::string, CredentialError> encrypt(std::string_view plaintext) {
  auto key = process_key();
  if (!key) return std::unexpected(key.error());
  return encrypt_with_key(*key, plaintext);
}

std::expected<std::string, CredentialError> decrypt(std::string_view stored) {
  auto key = process_key();
  if (!key) return std::unexpected(key.error());
  return decrypt_with_key(*key, stored);
}

}  // namespace zq::utils
