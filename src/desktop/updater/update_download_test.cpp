/*
 * Follows one download through its life: the file has no name but is still open, its permissions
 * and size limit hold, and it is closed when the object goes. The helper finds the open file
 * through /proc, so the test depends on Linux.
 */
#include "desktop/updater/update_download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace zq::desktop::updater {
namespace {

namespace fs = std::filesystem;

// The descriptor this process holds open on a file that was named in `dir`.
std::optional<int> update_download_fd_in(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // For a removed file the link still gives the old path with " (deleted)" after it, hence the
    // prefix match. The directory is made canonical because the link holds the resolved path.
    const auto target = fs::read_symlink(entry.path(), ec).string();
    if (!ec && target.starts_with((fs::canonical(dir) / "zelqo-update-").string())) return std::stoi(entry.path().filename().string());
  }
  return std::nullopt;
}

TEST(UpdateDownload, TheArchiveIsAPrivateFileWithNoNameThatGoesWithTheDownload) {
  test::TempDir dir;
  {
    auto download = UpdateDownload::create(dir.path(), 8);
    ASSERT_TRUE(download) << download.error();
    EXPECT_TRUE(fs::is_empty(dir.path())) << "the name was removed at once";
    const auto fd = update_download_fd_in(dir.path());
    ASSERT_TRUE(fd);
    struct stat st{};
    ASSERT_EQ(::fstat(*fd, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);

    ASSERT_TRUE(download->append("12345"));
    // 5 bytes plus 4 would pass the limit of 8. The refused piece must leave no trace, which the
    // next append shows by filling the file to exactly 8.
    EXPECT_FALSE(download->append("6789")) << "past the limit";
    ASSERT_TRUE(download->append("678"));
    auto bytes = download->contents();
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, "12345678");
  }
  EXPECT_FALSE(update_download_fd_in(dir.path())) << "the file is closed with the download";
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace zq::desktop::updater
