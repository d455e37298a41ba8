#include "utils/crypto/credential_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"
#include "utils/fs/fd_io.h"
#include "utils/text/base64url.h"

namespace zq::utils {

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& p, std::string_view content) {
  std::ofstream(p, std::ios::binary) << content;
}

CredentialKey test_key(std::uint8_t fill) {
  CredentialKey k;
  k.fill(fill);
  return k;
}

}  // namespace

TEST(CredentialKeyFile, CreatedOnceWithOwnerOnlyModeAndReadBackUnchanged) {
  test::TempDir dir;
  auto data_dir = dir / "nested" / "data";
  auto first = load_or_generate_key(data_dir);
  ASSERT_TRUE(first) << first.error().message();
  auto path = data_dir / "credential.key";
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);

  auto again = load_or_generate_key(data_dir);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
}

TEST(CredentialKeyFile, WrongLengthOrUnreadableFileIsReportedAndKept) {
  for (std::size_t len : {0u, 31u, 33u, 4096u}) {
    test::TempDir dir;
    std::string content(len, 'k');
    write_file(dir / "credential.key", content);
    auto key = load_or_generate_key(dir.path());
    ASSERT_FALSE(key) << len;
    EXPECT_EQ(key.error().kind, CredentialError::Kind::Io);
    EXPECT_TRUE(key.error().message().starts_with("io error: ")) << key.error().message();
    EXPECT_EQ(read_file(dir / "credential.key").value(), content) << len;
  }

  if (::geteuid() != 0) {  // root reads a 0000 file anyway
    test::TempDir dir;
    std::string content(32, 'k');
    write_file(dir / "credential.key", content);
    fs::permissions(dir / "credential.key", fs::perms::none);
    auto key = load_or_generate_key(dir.path());
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().kind, CredentialError::Kind::Io);
    fs::permissions(dir / "credential.key", fs::perms::owner_read);
    EXPECT_EQ(read_file(dir / "credential.key").value(), content);
  }
}

TEST(CredentialKeyFile, KeyThatCannotBeWrittenFailsInsteadOfLivingOnlyInMemory) {
  test::TempDir dir;
  write_file(dir / "data", "a regular file where the data directory should be");
  auto key = load_or_generate_key(dir / "data");
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().kind, CredentialError::Kind::Io);
}

TEST(CredentialCipher, RoundTripsWithFreshNonceEachTime) {
  auto key = test_key(7);
  for (std::string_view plain : {"", "sk-ant-secret", "päßwörd ✓", "x"}) {
    auto a = encrypt_with_key(key, plain);
    auto b = encrypt_with_key(key, plain);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(decrypt_with_key(key, *a), plain);
    EXPECT_EQ(decrypt_with_key(key, *b), plain);
  }
  auto empty = encrypt_with_key(key, "");
  EXPECT_EQ(base64url_decode(*empty)->size(), 28u);
}

TEST(CredentialCipher, RefusesTamperedForeignAndMalformedTexts) {
  auto key = test_key(7);
  auto stored = *encrypt_with_key(key, "token-value");
  auto bytes = *base64url_decode(stored);

  struct Case {
    const char* what;
    std::string text;
    CredentialError::Kind kind;
  };
  auto flipped = [&](std::size_t at) {
    auto b = bytes;
    b[at] ^= 1;
    return base64url_encode(b);
  };
  std::vector<std::uint8_t> short_bytes(11, 0), tag_only(27, 0);
  const std::vector<Case> cases = {
      {"flipped nonce bit", flipped(0), CredentialError::Kind::Decryption},
      {"flipped ciphertext bit", flipped(13), CredentialError::Kind::Decryption},
      {"flipped tag bit", flipped(bytes.size() - 1), CredentialError::Kind::Decryption},
      {"truncated", base64url_encode(std::span(bytes).first(bytes.size() - 1)), CredentialError::Kind::Decryption},
      {"fewer than 12 bytes", base64url_encode(short_bytes), CredentialError::Kind::Decryption},
      {"shorter than nonce and tag", base64url_encode(tag_only), CredentialError::Kind::Decryption},
      {"padding character", stored + "=", CredentialError::Kind::Base64},
      {"standard alphabet", "ab+/", CredentialError::Kind::Base64},
  };
  for (const auto& c : cases) {
    auto r = decrypt_with_key(key, c.text);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, c.kind) << c.what;
  }
  auto other_key = decrypt_with_key(test_key(8), stored);
  ASSERT_FALSE(other_key);
  EXPECT_EQ(other_key.error().message(), "decryption error");
  EXPECT_EQ(decrypt_with_key(key, stored + "=").error().message(), "base64 decode error");
}

TEST(CredentialCipher, PlaintextThatIsNotUtf8IsADecryptionError) {
  auto key = test_key(3);
  auto stored = encrypt_with_key(key, "\xff\xfe");
  ASSERT_TRUE(stored);
  auto r = decrypt_with_key(key, *stored);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CredentialError::Kind::Decryption);
}

}  // namespace zq::utils

namespace zq::utils {

// The only test of the process key: it is loaded once per process.
TEST(CredentialProcessKey, RefusesABadKeyFileUntilItIsRepairedThenKeepsTheKey) {
  test::TempDir dir;
  test::ScopedEnv data_dir("ZQ_DATA_DIR", dir.path().c_str());
  write_file(dir / "credential.key", std::string(31, 'k'));

  for (auto r : {encrypt("secret"), decrypt("AAAA")}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CredentialError::Kind::Io);
  }
  EXPECT_EQ(read_file(dir / "credential.key").value(), std::string(31, 'k'));

  fs::remove(dir / "credential.key");
  auto stored = encrypt("secret");
  ASSERT_TRUE(stored) << stored.error().message();
  auto key = read_file(dir / "credential.key").value();
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(decrypt(*stored), "secret");

  fs::remove(dir / "credential.key");  // kept in memory for the life of the process
  EXPECT_EQ(decrypt(*stored), "secret");
}

}  // namespace zq::utils
