/*
 * Runs the credentials store against a real temporary directory, partly directly and partly
 * through an `AuthContext` built on the same `store_`. Files are put in place before the load or
 * save that has to cope with them, and the checks then compare file, memory and captured log
 * lines.
 */
#include "services/remote/auth/auth_context.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "utils/fs/fd_io.h"

namespace zq::services::auth {
namespace {

namespace fs = std::filesystem;

// `dir_` must stay declared before `store_`, whose initialiser builds its path from it; members
// are initialised in declaration order.
class CredentialsStoreTest : public ::testing::Test {
 protected:
  fs::path file() const { return dir_ / "credentials.json"; }
  void write(std::string_view text) const { std::ofstream(file()) << text; }
  AuthContext context() { return AuthContext(store_, std::make_shared<ProfileCache>()); }

  test::TempDir dir_;
  std::shared_ptr<OAuthCredentials> store_ = std::make_shared<OAuthCredentials>(dir_ / "credentials.json");
};

TEST_F(CredentialsStoreTest, AValidFileLoadsTheRefreshTokenAlone) {
  write(R"({"refresh_token":"r1","access_token":"ignored"})");
  test::LogCapture log;
  store_->load_from_file();
  EXPECT_EQ(store_->get(), (Credentials{"r1", std::nullopt, std::nullopt}));
  // With neither an access token nor an expiry loaded, even a margin of zero seconds has to count
  // as expiring soon.
  EXPECT_TRUE(store_->get()->expires_soon(std::chrono::seconds(0)));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(CredentialsStoreTest, AMissingFileIsSilentAndAnUnparsableOneIsMovedAside) {
  {
    test::LogCapture log;
    store_->load_from_file();
    EXPECT_FALSE(store_->get());
    EXPECT_TRUE(log.lines().empty());
  }
  fs::path bad = dir_ / "credentials.bad";
  std::ofstream(bad) << "older";
  // The text stops inside the quoted value, so it cannot parse. Its recognisable token lets the
  // last check show that the logged parse error does not quote the file.
  write(R"({"refresh_token":"secret-part)");
  test::LogCapture log;
  store_->load_from_file();
  EXPECT_FALSE(store_->get());
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(*utils::read_file(bad), R"({"refresh_token":"secret-part)");
  EXPECT_EQ(log.count("failed to parse credentials file, renaming to .bad"), 1);
  EXPECT_EQ(log.count("secret"), 0) << log.text();
}

TEST_F(CredentialsStoreTest, AnUnreadableFileIsLoggedAndKept) {
  // A directory under the file's name passes the `stat` check but cannot be read as a file. This
  // reaches the read error without relying on permissions, which root would bypass.
  fs::create_directory(file());
  test::LogCapture log;
  store_->load_from_file();
  EXPECT_FALSE(store_->get());
  EXPECT_EQ(log.count("failed to load OAuth credentials"), 1);
  EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(CredentialsStoreTest, SaveWritesOnlyTheRefreshTokenOwnerOnlyThroughANewTemporaryFile) {
  // A leftover temporary file that leads elsewhere must not be written through.
  std::ofstream(dir_ / "elsewhere") << "keep";
  fs::create_symlink(dir_ / "elsewhere", dir_ / "credentials.tmp");
  // The access token and expiry are filled in so that the checks can tell the two copies apart:
  // memory must return all three fields, the file only the first.
  const Credentials c{"refresh", "access", std::chrono::sys_seconds{std::chrono::seconds(5)}};
  auto ctx = context();
  ASSERT_TRUE(ctx.save_credentials(c));
  EXPECT_EQ(*utils::read_file(file()), "{\n  \"refresh_token\": \"refresh\"\n}");
  EXPECT_EQ(test::file_mode(file()), 0600u);
  EXPECT_FALSE(fs::exists(dir_ / "credentials.tmp"));
  EXPECT_EQ(*utils::read_file(dir_ / "elsewhere"), "keep");
  EXPECT_EQ(ctx.get_credentials(), c);

  // A restart sees the refresh token only.
  OAuthCredentials again(file());
  again.load_from_file();
  EXPECT_EQ(again.get(), (Credentials{"refresh", std::nullopt, std::nullopt}));
}

TEST_F(CredentialsStoreTest, AFailedSaveKeepsFileAndMemory) {
  write(R"({"refresh_token":"old"})");
  store_->load_from_file();
  auto ctx = context();
  // `unlink` refuses a directory with an error other than `ENOENT`, so the save returns before it
  // opens or renames anything. The inner directory would also stop `fs::remove`, which deletes
  // empty directories.
  fs::create_directory(dir_ / "credentials.tmp");
  fs::create_directory(dir_ / "credentials.tmp/full");
  EXPECT_FALSE(ctx.save_credentials(Credentials{"new", std::nullopt, std::nullopt}));
  EXPECT_EQ(ctx.get_credentials()->refresh_token, "old");
  EXPECT_EQ(*utils::read_file(file()), R"({"refresh_token":"old"})");
}

TEST_F(CredentialsStoreTest, ClearingSucceedsWithoutAFileAndLeavesTheProfileCache) {
  auto ctx = context();
  ctx.set_cached_profile(remote_records::ProfileResponse{utils::Uuid::new_v4(), std::nullopt, "a@b.c", {}});
  // No file exists yet at this first call; the second one, after the save, has a file to delete.
  ctx.clear_credentials();
  ASSERT_TRUE(ctx.save_credentials(Credentials{"r", std::nullopt, std::nullopt}));
  ctx.clear_credentials();
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(ctx.get_credentials());
  EXPECT_TRUE(ctx.cached_profile());
}

}  // namespace
}  // namespace zq::services::auth
