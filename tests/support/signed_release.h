// Release fixtures for updater tests: a minisign key pair made in the test
// (libsodium) that signs in both minisign forms, and .tar.gz archives built
// from a list of entries (libarchive), hostile ones included. Header-only:
// the binaries that include it link libsodium and libarchive.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zq::test {

// The length macro counts the terminating NUL, so the buffer is one longer than the text until it
// is cut: 3 bytes need 5 here and yield 4 characters.
inline std::string base64_of(std::string_view data) {
  std::string out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Each instance has a fresh key pair and a random 8-byte id. The id goes into both the public key
// and the signatures, so a verifier can tell a signature by another key from a damaged one.
class MinisignKey {
 public:
  MinisignKey() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  // The configured form: base64 of the whole public-key file.
  std::string public_key_base64() const {
    // Two algorithm letters, 8 id bytes and 32 key bytes make 42 bytes, or 56 base64 characters.
    // That line is then encoded again together with its comment line.
    std::string key = "Ed" + bytes(key_id_) + bytes(public_key_);
    return base64_of("untrusted comment: minisign public key\n" + base64_of(key) + "\n");
  }

  // A manifest's form: base64 of the whole signature file.
  std::string sign(std::string_view data, bool prehashed = true, std::string_view trusted = "timestamp:1 file:z.tar.gz") const {
    std::string message(data);
    // The prehashed form signs the 64-byte BLAKE2b digest and is marked ED; the other signs the
    // data itself and is marked Ed. Mark and message must change together, or verification fails.
    if (prehashed) {
      std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
      crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         nullptr, 0);
      message = bytes(digest);
    }
    const auto signature = detached(message);
    // Covers the 64 signature bytes followed by the trusted comment, so changing that comment
    // after signing breaks this second signature but not the first.
    const auto global = detached(signature + std::string(trusted));
    const std::string file = "untrusted comment: signature from minisign secret key\n" +
                             base64_of((prehashed ? "ED" : "Ed") + bytes(key_id_) + signature) + "\ntrusted comment: " +
                             std::string(trusted) + "\n" + base64_of(global) + "\n";
    return base64_of(file);
  }

 private:
  template <std::size_t N>
  static std::string bytes(const std::array<unsigned char, N>& a) {
    return std::string(reinterpret_cast<const char*>(a.data()), N);
  }
  std::string detached(std::string_view message) const {
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret_key_.data());
    return bytes(sig);
  }

  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
  std::array<unsigned char, 8> key_id_{};
};

struct ArchiveEntry {
  enum class Kind { file, directory, symlink, hardlink };
  std::string name;
  std::string content;  // a file's bytes, a link's target
  Kind kind = Kind::file;
  int mode = 0644;
};

// Builds the archive in memory: libarchive hands its compressed output to the callback, which
// appends it to `out`. Entries are written in list order.
inline std::string make_tar_gz(const std::vector<ArchiveEntry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* buffer, size_t length) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    using Kind = ArchiveEntry::Kind;
    // A hard link gets the regular-file type here; the target set below is what makes it a link.
    archive_entry_set_filetype(entry, e.kind == Kind::directory ? AE_IFDIR : e.kind == Kind::symlink ? AE_IFLNK : AE_IFREG);
    if (e.kind == Kind::symlink) archive_entry_set_symlink(entry, e.content.c_str());
    if (e.kind == Kind::hardlink) archive_entry_set_hardlink(entry, e.content.c_str());
    // A tar header carries the size and precedes the data, so the size is set before the header is
    // written. Links and directories have no body.
    if (e.kind == Kind::file) archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    archive_write_header(a, entry);
    if (e.kind == Kind::file) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive and of the gzip stream through the callback, so `out` is
  // complete only after it.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

}  // namespace zq::test
